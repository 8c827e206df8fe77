/* A rename that never replaces anything: the one way strip moves a player's
   file, so that a save the game makes at that name in the meantime stays. */
#ifndef TRAILMARK_TOOLS_INSPECT_MOVE_NO_REPLACE_H
#define TRAILMARK_TOOLS_INSPECT_MOVE_NO_REPLACE_H

/* Moves the file at `from` to `to`. False with *exists true when something
   already stands at `to` (nothing moved); the error then is the system's
   (GetLastError on Windows, errno elsewhere). */
bool move_no_replace(const char *from, const char *to, bool *exists);

#endif
