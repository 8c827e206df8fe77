/*
 * Walks the import tables of a plugin and of the DLLs found in its folder, depth first, and stops
 * at the first import that matches a table of name prefixes. The sentence built at that point is
 * the result; if the walk ends without a match it stays empty. One set of lower-case names serves
 * the whole walk, so DLLs that import each other cannot make it loop.
 */
#include "programs/inspect/wide.h"
#include "programs/kit/start/unshipped_runtime.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "loader/pe_file.h"

namespace {

// The plugin is at depth 0, so the imports of a DLL four steps away are still checked against the
// table, but not followed.
const int DEPTH_MAX = 4;

const char *const MSVC_FIX =
    "the Visual C++ runtime: build with the static runtime, /MT (C/C++ > Code Generation > Runtime Library: "
    "Multi-threaded; in CMake, CMAKE_MSVC_RUNTIME_LIBRARY MultiThreaded)";
const char *const DEBUG_FIX =
    "the debug C runtime of a Debug build: build Release with the static runtime, /MT (in CMake, --config Release "
    "and CMAKE_MSVC_RUNTIME_LIBRARY MultiThreaded)";
const char *const MINGW_FIX = "MinGW's runtime: link it statically (-static-libgcc -static-libstdc++, or -static)";

/* By the start of the lower-case name. msvcr7 to msvcr12 are the older
   Visual C++ runtimes; msvcrt.dll is Windows' own, and so is msvcp60.dll. */
const struct {
    // Compared with the start of the name: "msvcr1" takes in msvcr100.dll and msvcr120.dll, while
    // msvcrt.dll has a t in that place and matches no row. The dot in "ucrtbased." keeps
    // ucrtbase.dll out.
    const char *prefix;
    const char *fix;
} RUNTIME_DLLS[] = {
    {"vcruntime", MSVC_FIX}, {"msvcp", MSVC_FIX},    {"concrt", MSVC_FIX},         {"msvcr7", MSVC_FIX},
    {"msvcr8", MSVC_FIX},    {"msvcr9", MSVC_FIX},   {"msvcr1", MSVC_FIX},         {"ucrtbased.", DEBUG_FIX},
    {"libgcc_s", MINGW_FIX}, {"libstdc++", MINGW_FIX}, {"libwinpthread", MINGW_FIX},
};

std::string lower_case(const std::string &name) {
    std::string key;
    for (char c : name) key += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    return key;
}

}  // namespace

const char *runtime_dll_fix(const std::string &name) {
    std::string key = lower_case(name);
    // Has to come before the loop, where the prefix "msvcp" would claim it.
    if (key == "msvcp60.dll") return nullptr;
    for (const auto &dll : RUNTIME_DLLS)
        if (key.compare(0, std::strlen(dll.prefix), dll.prefix) == 0) return dll.fix;
    return nullptr;
}

namespace {

bool exists(const std::string &path) {
#ifdef _WIN32
    FILE *f = _wfopen(Wide(path.c_str()).c_str(), L"rb");
#else
    FILE *f = std::fopen(path.c_str(), "rb");
#endif
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

bool search(const std::string &folder, const std::string &path, const std::string &via, std::set<std::string> &seen,
            int depth, std::string *why) {
    for (const std::string &name : pe_imported_dlls(path)) {
        if (!seen.insert(lower_case(name)).second) continue;
        if (const char *fix = runtime_dll_fix(name)) {
            *why = "it imports " + name + (via.empty() ? "" : " (through " + via + ")") +
                   ", which Windows does not ship: it loads where a compiler or Wine put it, and fails on a "
                   "player's machine. It is " +
                   fix;
            return true;
        }
        /* A DLL the author ships beside the plugin: its imports count too. */
        std::string beside = folder + name;
        // Passes on the nearest importer only: if the plugin imports a.dll, that imports b.dll and
        // that a runtime, the text says "through b.dll".
        if (depth < DEPTH_MAX && exists(beside) && search(folder, beside, name, seen, depth + 1, why)) return true;
    }
    return false;
}

}  // namespace

std::string unshipped_runtime(const std::string &plugin) {
    // Keeps the separator: "kit/a.j5p" gives "kit/". Without one, npos + 1 wraps to 0 and the
    // folder is empty, so the DLLs are looked for in the working directory.
    std::string folder = plugin.substr(0, plugin.find_last_of("\\/") + 1);
    std::set<std::string> seen;
    std::string why;
    search(folder, plugin, "", seen, 0, &why);
    return why;
}
