/*
 * Walks the import tables of a plugin that did not load, depth first, until a DLL turns up that is
 * neither loaded nor found by SearchPathA. The files are only read, not loaded, so no DllMain
 * runs. missing_import then words the find, with advice that depends on the DLL.
 */
#include "programs/kit/start/missing_import.h"
#include "programs/inspect/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <set>

#include "loader/pe_file.h"
#include "programs/kit/start/unshipped_runtime.h"

namespace {

// The plugin is depth 0, so the imports of a DLL up to four links away from it are still read.
const int DEPTH_MAX = 4;

std::string lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

bool begins(const std::string &text, const char *prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

/* The name of the first DLL not found, and the DLL that imports it ("" for
   the plugin itself). */
struct Missing {
    std::string name, via;
};

// True stops the whole search with *missing filled in. The set seen is shared by all levels, which
// ends import cycles and looks each name up once, whatever its case.
bool search(const std::string &path, const std::string &via, std::set<std::string> &seen, int depth, Missing *missing) {
    for (const std::string &name : pe_imported_dlls(path)) {
        std::string key = lower(name);
        /* API sets are names the system resolves, not files. */
        if (!seen.insert(key).second || begins(key, "api-ms-") || begins(key, "ext-ms-")) continue;
        // A DLL already in this process counts as found, and its own imports are not followed.
        if (GetModuleHandleA(name.c_str()) != nullptr) continue;
        char found[MAX_PATH];
        DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, sizeof found, found, nullptr);
        // A result as large as the buffer means the path did not fit.
        if (n == 0 || n >= sizeof found) {
            *missing = Missing{name, via};
            return true;
        }
        if (depth < DEPTH_MAX && search(found, name, seen, depth + 1, missing)) return true;
    }
    return false;
}

}  // namespace

std::string missing_import(const std::string &plugin) {
    std::set<std::string> seen;
    Missing m;
    if (!search(plugin, "", seen, 0, &m)) return "";
    std::string why = "it needs " + m.name + (m.via.empty() ? "" : " (through " + m.via + ")");
    /* A loader does not look in the folder of the DLL that imports it. */
    std::string beside = plugin.substr(0, plugin.find_last_of("\\/") + 1) + m.name;
    if (GetFileAttributesW(Wide(beside.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES)
        why += ", which the loader does not find: it lies beside the plugin, but a loader looks beside the game's "
               "executable, in the system folders and on PATH";
    else
        why += ", which is not there";
    if (const char *fix = runtime_dll_fix(m.name)) return why + ". It is " + fix;
    return why + ". Link it statically, or install it beside the game's executable";
}
