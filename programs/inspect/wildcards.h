/* The files a file argument stands for: a folder's saves, and wildcards
   as a Windows prompt user expects them: the shell there hands "*.rp4"
   over as it is, and every program expands it itself (which also keeps
   hundreds of names off the command line). Elsewhere the shell has
   expanded them already. */
#ifndef TRAILMARK_TOOLS_INSPECT_WILDCARDS_H
#define TRAILMARK_TOOLS_INSPECT_WILDCARDS_H

#include <stdio.h>

#include <string>
#include <vector>

/* '*' any run of characters, '?' any one; without regard to case. */
bool wildcard_match(const char *pattern, const char *name);

/* Appends to out the files arg stands for: arg itself; for a folder
   every .rp4 and .gst file in it and in the folders beneath; on Windows,
   when any part of it holds '*' or '?', the files and folders that match
   (a folder again for its saves). Each folder in the order of
   name_before(), its files and folders among each other. False, with one
   error line, when a pattern matches nothing or a folder holds no save. */
bool expand_argument(const char *arg, std::vector<std::string> &out, FILE *err);

#endif
