#include <sys/mman.h>

#include "simgame/sim_host.h"

/* The host's fixed region, mapped where the host would be loaded. The test
   programs are non-PIE so nothing else lives there. */
bool sim_map_region() {
    void *want = (void *)(uintptr_t)SIM_BASE;
    void *got = mmap(want, HOST_REGION_SIZE, PROT_READ | PROT_WRITE | PROT_EXEC,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    return got == want;
}
