/* Windows command lines as cmd, PowerShell and Explorer write them, and
   the arguments a program started with them receives (the rules of the C
   runtime and CommandLineToArgvW, written out here by hand). */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/inspect/split_command_line.h"

namespace {

struct Case {
    const wchar_t *line;
    std::vector<std::wstring> args;
};

TEST(SplitCommandLine, AsWindowsHandsThemToPrograms) {
    const Case cases[] = {
        {L"tool.exe", {L"tool.exe"}},
        {L"tool.exe   verify  a.rp4 ", {L"tool.exe", L"verify", L"a.rp4"}},
        {L"tool.exe\tverify\ta.rp4", {L"tool.exe", L"verify", L"a.rp4"}},
        /* Explorer quotes the program and every dropped path. */
        {L"\"C:\\Program Files\\tm\\tool.exe\" \"C:\\Users\\Иван\\Saved Games\\sāve.rp4\"",
         {L"C:\\Program Files\\tm\\tool.exe", L"C:\\Users\\Иван\\Saved Games\\sāve.rp4"}},
        /* The program's name takes no escapes: its backslash before a quote stays. */
        {L"\"C:\\tm\\\" x", {L"C:\\tm\\", L"x"}},
        {L"t a\\b\\c", {L"t", L"a\\b\\c"}},
        {L"t \"a b\"c", {L"t", L"a bc"}},
        {L"t \"\"", {L"t", L""}},
        {L"t \"\" x", {L"t", L"", L"x"}},
        {L"t \\\"a", {L"t", L"\"a"}},
        {L"t \\\\\"a b\"", {L"t", L"\\a b"}},
        {L"t \\\\\\\"a", {L"t", L"\\\"a"}},
        {L"t \"C:\\dir\\\\\" x", {L"t", L"C:\\dir\\", L"x"}},
        /* A quoted path ending in one backslash escapes its closing quote. */
        {L"t \"C:\\dir\\\" x", {L"t", L"C:\\dir\" x"}},
        {L"t a\"b\"\" c d", {L"t", L"ab\"", L"c", L"d"}},
        {L"t \"a\"\"b\"", {L"t", L"a\"b"}},
        {L"t \"\"\"x", {L"t", L"\"x"}},
        {L"t \"unclosed arg", {L"t", L"unclosed arg"}},
    };
    for (const Case &c : cases) {
        std::vector<std::wstring> got = split_command_line(c.line);
        EXPECT_EQ(got, c.args) << "line: " << std::wstring(c.line).size() << " characters, case "
                               << (&c - cases);
    }
}

}  // namespace
