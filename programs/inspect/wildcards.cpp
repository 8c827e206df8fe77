#include "programs/inspect/wildcards.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "programs/inspect/commands.h"
#include "programs/inspect/printable.h"

#ifdef _WIN32
#include <windows.h>

#include "programs/inspect/wide.h"
#endif

bool wildcard_match(const char *pattern, const char *name) {
    const char *star = nullptr, *resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?') {
            /* One character, however many bytes it takes. */
            int n = utf8_sequence((const unsigned char *)name);
            ++pattern;
            name += n > 0 ? n : 1;
        } else if (tolower((unsigned char)*pattern) == tolower((unsigned char)*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool expand_argument(const char *arg, std::vector<std::string> &out, FILE *err) {
#ifdef _WIN32
    const char *last = arg;
    for (const char *p = arg; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    if (strpbrk(last, "*?") == nullptr) {
        out.push_back(arg);
        return true;
    }
    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(arg).c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            char name[MAX_PATH * 4];
            /* The search matches short (8.3) names too: "*.rp4" would find
               "a.rp4x" through "A~1.RP4". */
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && utf8_of(data.cFileName, name, sizeof name) &&
                wildcard_match(last, name))
                found.push_back(std::string(arg, (size_t)(last - arg)) + name);
        } while (FindNextFileW(h, &data));
        FindClose(h);
    }
    if (found.empty()) {
        error_line(err, arg, "no file matches this name");
        return false;
    }
    /* By name as the system compares names: without regard to case, in
       every script. */
    std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
        return CompareStringOrdinal(Wide(a.c_str()).c_str(), -1, Wide(b.c_str()).c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    out.insert(out.end(), found.begin(), found.end());
#else
    (void)err;
    out.push_back(arg);
#endif
    return true;
}
