/* The Wine host's registry mode: a loader module with a shared-hook
   registry (version.dll) beside the exe. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "engine/def.h"
#include "trailmark_sections.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/probe.h"
#include "tests/wine/tier.h"

namespace tier {

/* ---- registry beside the exe ---- */

struct Registry {
    HMODULE module = nullptr;
    // The last argument decides the answer: the scenarios pass 0 for a registry that refuses and 1
    // for one that accepts.
    void(__cdecl *configure)(uintptr_t, int, int) = nullptr;
    int(__cdecl *calls)(void) = nullptr;
    const j5_def *(__cdecl *last)(void) = nullptr;
};
// load_registry must fill this before either scenario runs, because they call through the pointers
// without a null check.
Registry registry;

// Order counts as well as content: the n-th recorded write must carry the name of the n-th listed
// row, and the counts must match, so one extra write fails the check.
bool only_rows_written(std::initializer_list<uint32_t> rows) {
    if (writes.size() != rows.size()) return false;
    size_t i = 0;
    for (uint32_t row : rows)
        if (writes[i++].name != (*plugin.def_table)[row].name) return false;
    return true;
}

// One call to the registry shows that J5_Apply stops at the first refusal: row 3 is turned down
// and row 4 is never offered. The writes of rows 0 to 2 are still on record.
void scenario_registry_rejects() {
    registry.configure(SIM_BASE, 1, 0);
    int result = apply_plugin();
    expect(result == 0, "J5_Apply returned %d with a rejecting registry", result);
    expect(registry.calls() == 1, "registry asked %d times", registry.calls());
    expect(log_lines.size() == 1 && log_lines[0] == "shared hook rp4-meta.restore: registry rejected registration",
           "log: %s", log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    expect(only_rows_written({0, 1, 2}), "the loader wrote %u patches, not rows 0 to 2", (unsigned)writes.size());
}

void scenario_registry_accepts() {
    sim_install(); /* the host code as shipped, before any patch */
    registry.configure(SIM_BASE, 1, 1);
    int result = apply_plugin();
    expect(result == 1, "J5_Apply returned %d with an accepting registry", result);
    // The registry must have been handed the plugin's own row, so the address is compared and not
    // the contents.
    expect(registry.calls() == 2 && registry.last() == &(*plugin.def_table)[4], "registry asked %d times",
           registry.calls());
    // Rows 3 and 4 are missing from the list because their sites belong to the registry.
    expect(only_rows_written({0, 1, 2, 5, 6, 7, 8}), "the plugin wrote an entry site itself (%u writes)",
           (unsigned)writes.size());
    for (uint32_t row : {3u, 4u}) {
        const j5_def &d = (*plugin.def_table)[row];
        expect(site_leads_to(d), "row %u: the registry's jump does not reach the thunk", row);
        uintptr_t next = d.link->next;
        // A continuation equal to the site would run into the new jump again, so it must lie
        // elsewhere and begin with the bytes that the jump replaced.
        expect(next != SIM_BASE + d.rva &&
                   std::memcmp((const void *)next, d.rva == HOST_RVA_RP4_RESTORE ? "\x53\x51\x56\x57\x55" : "\x51\x56\x57\x83\xec\x0c", d.len) == 0,
               "row %u: the continuation does not start with the displaced bytes", row);
    }
    expect(log_lines.empty(), "J5_Apply logged something");
    register_sections(4096);
}

// The path is spelled out because version.dll is also the name of a system DLL. The result is true
// only when all three pointers are set.
bool load_registry() {
    registry.module = LoadLibraryA((exe_dir + "version.dll").c_str());
    find(registry.module, "test_registry_configure", registry.configure);
    find(registry.module, "test_registry_calls", registry.calls);
    find(registry.module, "test_registry_last", registry.last);
    return registry.configure && registry.calls && registry.last;
}

}  // namespace tier
