/* The host's fixed region on Windows. The simulator is linked at 0x400000
   without dynamic base, so its image stands where the host's would; this
   zero-filled array is its uninitialised data, which the linker places
   behind the program's own code and data. It must cover the host RVAs from
   SIM_IMAGE_RVA to the end of the region, so that everything of the
   simulator itself lies below SIM_IMAGE_RVA. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "simgame/sim_host.h"

namespace {
/* Page-aligned. As long as the whole region: wherever behind the image's
   first page the linker puts it, up to SIM_IMAGE_RVA, it reaches the end. */
alignas(4096) uint8_t region[HOST_REGION_SIZE];
}  // namespace

bool sim_map_region() {
    uintptr_t self = (uintptr_t)GetModuleHandleA(nullptr);
    uintptr_t lo = (uintptr_t)region, hi = lo + sizeof region;
    uintptr_t want_lo = SIM_BASE + SIM_IMAGE_RVA, want_hi = SIM_BASE + HOST_REGION_SIZE;
    if (self != SIM_BASE) {
        std::fprintf(stderr, "sim_map_region: image loaded at %#lx, not %#x\n", (unsigned long)self, SIM_BASE);
        return false;
    }
    if (lo > want_lo || hi < want_hi) {
        std::fprintf(stderr,
                     "sim_map_region: uninitialised data %#lx..%#lx does not cover %#lx..%#lx: "
                     "the simulator's own code and data reach past RVA %#x\n",
                     (unsigned long)lo, (unsigned long)hi, (unsigned long)want_lo, (unsigned long)want_hi,
                     SIM_IMAGE_RVA);
        return false;
    }
    DWORD old = 0;
    if (!VirtualProtect((void *)want_lo, want_hi - want_lo, PAGE_EXECUTE_READWRITE, &old)) {
        std::fprintf(stderr, "sim_map_region: VirtualProtect failed, error %lu\n", (unsigned long)GetLastError());
        return false;
    }
    return true;
}
