/* The version strings of a section's older builds, which its reader meets
   in players' files: each earlier minor of the registered major and each
   earlier major, in the registered string's own shape ("2.1" gives "2.0",
   "1.0", "0.0"; "3" gives "2", "1", "0"), the nearest first, at most
   OLDER_VERSIONS_MAX; none for a version that does not begin with a
   number. Plain C++, also built for the linux32 tests. */
#ifndef TRAILMARK_TOOLS_KIT_OLDER_VERSIONS_H
#define TRAILMARK_TOOLS_KIT_OLDER_VERSIONS_H

#include <cstdint>
#include <string>
#include <vector>

const size_t OLDER_VERSIONS_MAX = 8;

std::vector<std::string> older_versions(const std::string &version);

#endif
