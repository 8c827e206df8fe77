/* A Windows command line split into its arguments by the rules programs
   started from cmd, PowerShell or Explorer are quoted for: the program's
   name runs to the next quote or white space, untouched; then white space
   outside quotes separates, 2n backslashes before a quote give n and
   open or close quotes, 2n+1 give n and a quote, other backslashes stay,
   and a quote right after a closing one is a quote, outside quotes. The same
   as shell32's CommandLineToArgvW, without loading shell32: in the
   simulated game, a DLL that shell32 brings along (version.dll) would be
   taken for the game's loader. */
#ifndef TRAILMARK_TOOLS_INSPECT_SPLIT_COMMAND_LINE_H
#define TRAILMARK_TOOLS_INSPECT_SPLIT_COMMAND_LINE_H

#include <string>
#include <vector>

std::vector<std::wstring> split_command_line(const wchar_t *line);

#endif
