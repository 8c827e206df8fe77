/*
 * Checks, loads and reports on the module given with --loader. The file is first judged from its
 * export table without being loaded, and under Wine a load order is written to the registry before
 * the workers start. A worker then loads the module, which sets the static module and label that
 * the later messages use. Around trailmark's J5_Apply the names of the writes are collected, and
 * from them the hook rows are sorted into those trailmark wrote and those the module's registry
 * took.
 */
#include "programs/kit/start/given_loader.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gst/capture.h"
#include "host/loader_abi.h"
#include "host/loader_module.h"
#include "loader/apply_context.h"
#include "loader/pe_file.h"

namespace {

HMODULE module;
std::string label;
std::vector<std::string> written_by_trailmark;
std::string preference_key, preference_name; /* the override this run wrote, to take back */

std::string file_name(const std::string &path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The loader module name trailmark asks for that the file carries; "" when none. */
std::string asked_name(const std::string &path) {
    std::string name = file_name(path);
    for (const char *asked : j5_loader_module_names)
        if (_stricmp(name.c_str(), asked) == 0) return asked;
    return "";
}

// Joins the names for a message: three names a, b and c give "a, b or c", and a single name stands
// alone.
std::string asked_names() {
    std::string all;
    for (unsigned i = 0; i < J5_LOADER_MODULE_COUNT; ++i)
        all += std::string(i == 0 ? "" : i + 1 == J5_LOADER_MODULE_COUNT ? " or " : ", ") + j5_loader_module_names[i];
    return all;
}

// The name is copied into a string of our own, so the list does not depend on how long the caller
// keeps its text.
void on_write(uint32_t, uint32_t, const char *name) { written_by_trailmark.push_back(name ? name : ""); }

}  // namespace

std::string given_loader_problem(const std::string &path) {
    std::string why = pe_dll_problem(path);
    if (!why.empty()) return why;
    if (asked_name(path).empty())
        return "trailmark looks for the game's loader module only as " + asked_names() +
               ": give the file one of these names";
    // The registry counts only with both of its exports, while J5_GetModule is enough alone. A
    // file with just J5_SharedHookABI is therefore turned down.
    bool registry = pe_exports(path, "J5_SharedHookABI") && pe_exports(path, "J5_RegisterSharedHook");
    if (!registry && !pe_exports(path, "J5_GetModule"))
        return "exports neither the shared-hook registry (J5_SharedHookABI and J5_RegisterSharedHook) nor the module "
               "query (J5_GetModule): trailmark would pass over it";
    return "";
}

/* Wine takes its built-in DLL of a loader module's name over the file unless
   its load order says native first. A process reads that order from the
   environment Wine started with, which a process of Wine cannot change for
   its children, and from the registry, whose per-program key it opens once,
   at its start: so the key is written here, before the workers start. */
void given_loader_prefer_file(const std::string &path) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Only Wine's ntdll exports wine_get_version, so on Windows this returns before it touches the
    // registry.
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // GetModuleFileNameA returns the buffer size when the path was cut short, and a cut path would
    // name the wrong program's key.
    if (n == 0 || n >= sizeof self) return;
    std::string key = "Software\\Wine\\AppDefaults\\" + file_name(self) + "\\DllOverrides";
    std::string name = asked_name(path);
    // The path must have passed given_loader_problem, so that asked_name finds a name here. Wine's
    // override values go by the bare module name: "ddraw.dll" is written as "ddraw".
    name = name.substr(0, name.size() - 4); /* without ".dll" */
    HKEY overrides;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides, nullptr) !=
        ERROR_SUCCESS)
        return;
    static const char order[] = "native,builtin";
    if (RegQueryValueExA(overrides, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS &&
        RegSetValueExA(overrides, name.c_str(), 0, REG_SZ, (const BYTE *)order, sizeof order) == ERROR_SUCCESS) {
        // Remembered only once the value is written, so given_loader_preference_done has nothing
        // to delete after a failure.
        preference_key = key;
        preference_name = name;
    }
    RegCloseKey(overrides);
}

void given_loader_preference_done() {
    if (preference_name.empty()) return;
    HKEY overrides;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, preference_key.c_str(), 0, KEY_SET_VALUE, &overrides) != ERROR_SUCCESS) return;
    RegDeleteValueA(overrides, preference_name.c_str());
    RegCloseKey(overrides);
    // With the name cleared, a second call does nothing. When the key could not be opened the name
    // is kept, and a later call tries again.
    preference_name.clear();
}

std::string given_loader_load(const std::string &path) {
    std::string name = asked_name(path);
    module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        char code[48];
        std::snprintf(code, sizeof code, "error %lu", (unsigned long)GetLastError());
        return path + " (--loader): does not load (" + code + ")";
    }
    /* What trailmark will ask: another module of that name found first
       would take the module's place. */
    if (j5_loader_module(name.c_str()) != module)
        return path + " (--loader): another " + name + " is loaded in this process, and trailmark would ask that one";
    // Checked on the loaded module rather than the file, since the name may have brought in a
    // different DLL than the one given_loader_problem read.
    if (GetProcAddress(module, "J5_SharedHookABI") == nullptr && GetProcAddress(module, "J5_GetModule") == nullptr)
        return path + " (--loader): the module loaded as " + name +
               " exports none of trailmark's calls: under Wine, a built-in " + name +
               " took its place (WINEDLLOVERRIDES=" + name.substr(0, name.size() - 4) + "=n,b)";
    // Set only after all the checks have passed; until then given_loader_label gives "".
    label = name + " (--loader)";
    return "";
}

const std::string &given_loader_label() { return label; }

void given_loader_watch_apply(bool on) {
    // The list is emptied when the watch begins, not when it ends, because given_loader_hooks_note
    // reads it after J5_Apply.
    if (on) written_by_trailmark.clear();
    sim_watch_writes(on ? on_write : nullptr);
}

// A hook row whose name is among the watched writes was installed by trailmark itself; the other
// hook rows are put down to the registry. With hooks a and b and a write named b, a goes to the
// registry's part of the note and b to trailmark's. Rows of other kinds are passed over, and
// without hook rows the note is "".
std::string given_loader_hooks_note(const j5_def *defs, uint32_t count) {
    std::string through, itself;
    for (uint32_t i = 0; i < count; ++i) {
        if (defs[i].kind != DEF_HOOK_CALL && defs[i].kind != DEF_HOOK_ENTRY) continue;
        std::string name = defs[i].name ? defs[i].name : "?";
        bool wrote = false;
        for (const std::string &w : written_by_trailmark) wrote |= w == name;
        std::string &into = wrote ? itself : through;
        into += (into.empty() ? "" : ", ") + name;
    }
    std::string note;
    if (!through.empty()) note = through + " installed by the shared-hook registry of " + label;
    if (!itself.empty())
        note += (note.empty() ? "" : "; ") + itself + " installed by trailmark itself: " + label +
                " offers no registry that trailmark uses (J5_SharedHookABI returning 1 and J5_RegisterSharedHook)";
    return note;
}

std::string given_loader_refusal(const std::vector<std::string> &lines, size_t from) {
    static const char lead[] = "shared hook ", tail[] = ": registry rejected registration";
    const size_t lead_size = sizeof lead - 1, tail_size = sizeof tail - 1;
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // The lead is 12 characters and the tail 32, so a line must have more than 44 to leave a
        // row name between them. The length test also keeps the subtraction in the next comparison
        // from wrapping.
        if (line.size() <= lead_size + tail_size || line.compare(0, lead_size, lead) != 0 ||
            line.compare(line.size() - tail_size, tail_size, tail) != 0)
            continue;
        // From "shared hook draw: registry rejected registration", 48 characters long, this takes
        // the 4 from index 12: "draw".
        std::string row = line.substr(lead_size, line.size() - lead_size - tail_size);
        std::string by = label.empty() ? std::string("a loader module's registry") : "the shared-hook registry of " + label;
        return "trailmark's J5_Apply failed at " + row + ": " + by +
               " refused it (its J5_RegisterSharedHook returned 0), so that row and the rows after it are not "
               "applied: the game is not patched";
    }
    return "";
}

std::string given_loader_stops_capture() {
    if (module == nullptr) return "";
    auto query = (j5_get_module_fn)(void *)GetProcAddress(module, "J5_GetModule");
    if (query == nullptr) return "";
    // The first field tells the module how large a structure it is given.
    j5_module_info info = {J5_MODULE_INFO_SIZE, 0, {0, 0, 0, 0}};
    // The module is asked afresh at each call, so the answer holds for this moment only. A query
    // that returns 0 has given no state to go by.
    if (query(GST_VELORUN_ID, &info) == 0 || info.state != GST_VELORUN_CAPTURES) return "";
    return label + " reports velorun in state 2 (J5_GetModule): while it does, trailmark makes no GST capture, so "
                   "no GST save here carries a section";
}
