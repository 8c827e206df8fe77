/* The files trailmark-host saves into its folder (--dir or its own) have
   names anyone can foresee: each is made anew, never written through a link
   that would carry the game's save onto another file. */
#ifndef TRAILMARK_TOOLS_KIT_FRESH_FILE_H
#define TRAILMARK_TOOLS_KIT_FRESH_FILE_H

#include <string>

/* Removes what an earlier run left at path and creates it empty, as a file
   of its own. False, with the reason in *why, when path is a link (left
   alone) or cannot be made anew. */
bool fresh_file(const std::string &path, std::string *why);

#endif
