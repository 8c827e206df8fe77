/* Records as lines of tab-separated fields, for what one trailmark-host
   process tells another: tabs, line ends and backslashes in a field are
   escaped. */
#ifndef TRAILMARK_TOOLS_KIT_LINE_FIELDS_H
#define TRAILMARK_TOOLS_KIT_LINE_FIELDS_H

#include <cstdint>
#include <string>
#include <vector>

std::string escaped(const std::string &text);
/* The fields of a line (without its line end), unescaped. */
std::vector<std::string> fields_of(const std::string &line);
std::string hex(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> unhex(const std::string &text);

#endif
