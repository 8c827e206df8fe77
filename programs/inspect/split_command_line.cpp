#include "programs/inspect/split_command_line.h"

namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

/* One argument from s on; s is left behind it. */
std::wstring next_argument(const wchar_t *&s) {
    std::wstring arg;
    unsigned backslashes = 0;
    unsigned quotes = 0; /* odd inside quotes; 2 right after a closing one */
    while (*s != L'\0' && !(blank(*s) && quotes % 2 == 0)) {
        if (*s == L'\\') {
            arg += *s++;
            ++backslashes;
            quotes = quotes % 2;
            continue;
        }
        if (*s != L'"') {
            arg += *s++;
            backslashes = 0;
            quotes = quotes % 2;
            continue;
        }
        arg.resize(arg.size() - (backslashes + 1) / 2);
        if (backslashes % 2 == 1) {
            arg += L'"';
            quotes = quotes % 2;
        } else if (quotes == 2) {
            arg += L'"'; /* a quote right after a closing one: a quote, outside */
            quotes = 0;
        } else {
            ++quotes;
        }
        ++s;
        backslashes = 0;
    }
    return arg;
}

}  // namespace

std::vector<std::wstring> split_command_line(const wchar_t *line) {
    std::vector<std::wstring> args;
    const wchar_t *s = line;
    std::wstring program;
    if (*s == L'"') {
        for (++s; *s != L'\0' && *s != L'"'; ++s) program += *s;
        if (*s == L'"') ++s;
    } else {
        for (; *s != L'\0' && !blank(*s); ++s) program += *s;
    }
    args.push_back(program);
    for (;;) {
        while (blank(*s)) ++s;
        if (*s == L'\0') break;
        args.push_back(next_argument(s));
    }
    return args;
}
