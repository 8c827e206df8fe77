/* Wildcards in file arguments as a Windows prompt user expects them: the
   shell there hands "*.rp4" over as it is, and every program expands it
   itself. Elsewhere the shell has expanded them already. */
#ifndef TRAILMARK_TOOLS_INSPECT_WILDCARDS_H
#define TRAILMARK_TOOLS_INSPECT_WILDCARDS_H

#include <stdio.h>

#include <string>
#include <vector>

/* '*' any run of characters, '?' any one; without regard to case. */
bool wildcard_match(const char *pattern, const char *name);

/* Appends arg to out, or on Windows, when its last part holds '*' or '?',
   the files that match it, sorted by name. False, with one error line,
   when a pattern matches no file. */
bool expand_argument(const char *arg, std::vector<std::string> &out, FILE *err);

#endif
