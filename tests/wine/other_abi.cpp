/* The registration exports of the real DLL, called as a plugin of another
   interface generation would call them. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "trailmark_sections.h"
#include "simgame/trailmark_module.h"
#include "tests/wine/tier.h"

namespace tier {

/* A caller of another abi may mean something else by every other argument:
   names, versions and callbacks on a no-access page must not be touched. */
void scenario_other_abi() {
    uint8_t *page = (uint8_t *)VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    expect(page != nullptr, "VirtualAlloc failed, error %lu", GetLastError());
    if (page == nullptr) return;
    const char *name = (const char *)page, *version = (const char *)page + 8;
    section_writer writer = (section_writer)(void *)(page + 16);
    const j5_diagnostics *diagnostics = plugin.diagnostics(J5_DIAGNOSTICS_ABI);
    int rp4_result = plugin.rp4_register(2, name, version, 7, 16, writer, (rp4_reader)(void *)(page + 32));
    expect(rp4_result == 0 && diagnostics->last_refusal() == J5_REFUSED_ABI,
           "J5RP4_Register with abi 2: %d, reason %u", rp4_result, diagnostics->last_refusal());
    int gst_result = plugin.gst_register(0xFFFFFFFFu, name, version, 7, 16, writer, (gst_reader)(void *)(page + 48));
    expect(gst_result == 0 && diagnostics->last_refusal() == J5_REFUSED_ABI,
           "J5GST_RegisterMetadata with abi 0xFFFFFFFF: %d, reason %u", gst_result, diagnostics->last_refusal());
    VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace tier
