/* The GST capture in a process that has the system's own ddraw, version,
   winmm, dinput and wsock32 loaded, as a game has: the plugin finds them
   under the names it asks loader modules by, and none of them answers the
   module query. Alone they leave the capture to the plugin; beside them, a
   loader that answers state 2 still takes it over. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "simgame/host_images.h"
#include "tests/wine/tier.h"

namespace tier {
namespace {

/* Loads the system's DLLs of these names. */
void load_system_dlls(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        HMODULE m = LoadLibraryA(name);
        expect(m != nullptr, "%s did not load (error %lu)", name, (unsigned long)GetLastError());
        expect(m == nullptr || GetProcAddress(m, "J5_GetModule") == nullptr, "the system's %s answers the module query",
               name);
    }
}

bool contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

/* Saves the GST image; the bytes behind its `native` bytes (empty when the
   native bytes changed). */
Bytes saved_block(const char *name, uint32_t native) {
    std::string path = file_in(name);
    expect(sim_gst_save(path, native) == (int)native, "the native GST write failed");
    Bytes file = read_all(path);
    bool intact = file.size() >= native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0;
    expect(intact, "the native GST data changed");
    return intact ? Bytes(file.begin() + native, file.end()) : Bytes{};
}

/* main: needs J5_Apply done and trail.gst registered. */
void scenario_system_dlls_alone() {
    load_system_dlls({"ddraw.dll", "version.dll", "winmm.dll", "dinput.dll", "wsock32.dll"});
    fresh_round();
    gst_payload = {'s', 'y', 's', 't', 'e', 'm', 0x5D};
    uint32_t native = fill_gst_image(2, 11);
    sim_gst_capture();
    expect(contains(saved_block("system-dlls.gst", native), gst_payload),
           "the block does not hold this capture's trail.gst");
}

/* registry: version.dll beside the exe is the loader and answers the module
   query; the system's winmm and wsock32 after it do not. (The system's
   ddraw and dinput cannot load here: they call version.dll's own functions,
   which the loader standing in that name lacks.) */
void scenario_state2_behind_system_dlls() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string loader_path(self, n < sizeof self ? n : 0);
    loader_path.erase(loader_path.find_last_of("\\/") + 1);
    loader_path += "version.dll";
    HMODULE loader = GetModuleHandleA(loader_path.c_str());
    auto answer = (void (*)(int, uint32_t))(void *)GetProcAddress(loader, "test_registry_module_answer");
    auto calls = (int (*)())(void *)GetProcAddress(loader, "test_registry_module_calls");
    expect(answer && calls, "the loader beside the exe has no module query");
    if (!answer || !calls) return;
    load_system_dlls({"winmm.dll", "wsock32.dll"});

    fresh_round();
    uint32_t native = fill_gst_image(2, 12);
    Bytes kept = {'k', 'e', 'p', 't', 0x11}, skipped = {'s', 'k', 'i', 'p', 0x22};
    gst_payload = kept;
    answer(0, 0);
    sim_gst_capture();
    gst_payload = skipped;
    answer(1, 2);
    sim_gst_capture();
    expect(calls() == 1, "the loader was asked %d time(s)", calls());
    answer(0, 0);
    Bytes block = saved_block("state2.gst", native);
    expect(contains(block, kept) && !contains(block, skipped),
           "the block is not the one captured before the loader took the capture over");
}

}  // namespace

void run_loader_module_scenarios() {
    run("GST capture goes ahead beside the system's own loader-named DLLs", scenario_system_dlls_alone);
}

void run_loader_module_registry_scenarios() {
    run("a loader answering state 2 among the system's DLLs takes the GST capture over",
        scenario_state2_behind_system_dlls);
}

}  // namespace tier
