/* The GST capture in a process that has the system's own ddraw, version,
   winmm, dinput and wsock32 loaded, as a game has: the plugin finds them
   under the names it asks loader modules by, none of them answers the
   module query, and the capture goes ahead. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "tests/host/host_files.h"
#include "tests/wine/tier.h"

namespace tier {
namespace {

const char *const kSystemDlls[] = {"ddraw.dll", "version.dll", "winmm.dll", "dinput.dll", "wsock32.dll"};

bool contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

/* Needs J5_Apply done and trail.gst registered. */
void scenario_system_dlls() {
    for (const char *name : kSystemDlls) {
        HMODULE m = LoadLibraryA(name);
        expect(m != nullptr, "%s did not load (error %lu)", name, (unsigned long)GetLastError());
        expect(m == nullptr || GetProcAddress(m, "J5_GetModule") == nullptr, "the system's %s answers the module query",
               name);
    }
    fresh_round();
    gst_payload = {'s', 'y', 's', 't', 'e', 'm', 0x5D};
    uint32_t native = fill_gst_image(2, 11);
    sim_gst_capture();
    std::string path = file_in("system-dlls.gst");
    expect(sim_gst_save(path, native) == (int)native, "the native GST write failed");
    Bytes file = read_all(path);
    expect(file.size() > native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0,
           "no block behind the unchanged native data (%u bytes)", (unsigned)file.size());
    expect(file.size() > native && contains(Bytes(file.begin() + native, file.end()), gst_payload),
           "the block does not hold this capture's trail.gst");
}

}  // namespace

void run_loader_module_scenarios() {
    run("GST capture goes ahead beside the system's own loader-named DLLs", scenario_system_dlls);
}

}  // namespace tier
