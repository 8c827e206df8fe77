/*
 * Supplies the callbacks a plugin gets over the simulated game: writes land in its memory region,
 * log lines go to a sink. The observer and sink are process-wide pointers, null until set.
 */
#include "loader/apply_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "simgame/sim_host.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {
void (*write_observer)(uint32_t, uint32_t, const char *);
void (*log_sink)(const char *);
}  // namespace

void sim_watch_writes(void (*observer)(uint32_t, uint32_t, const char *)) { write_observer = observer; }
void sim_log_to(void (*sink)(const char *)) { log_sink = sink; }

// Compares len with the room left after rva, because rva + len could wrap in 32 bits and pass.
// Returns 1 when copied, 0 when refused.
extern "C" int J5_CDECL sim_loader_write(uint32_t rva, const void *bytes, uint32_t len, const char *name) {
    if (write_observer) write_observer(rva, len, name);
    /* Below SIM_IMAGE_RVA lies the simulator's own program on Windows. */
    if (rva < SIM_IMAGE_RVA || rva >= HOST_REGION_SIZE || len > HOST_REGION_SIZE - rva) return 0;
    std::memcpy(sim_at(rva), bytes, len);
#ifdef _WIN32
    FlushInstructionCache(GetCurrentProcess(), sim_at(rva), len);
#endif
    return 1;
}

extern "C" void J5_CDECL sim_loader_log(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    // Cuts a message to 1023 characters plus the NUL.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (log_sink) log_sink(text);
}

j5_apply_ctx sim_apply_context(j5_log_fn log) {
    j5_apply_ctx ctx{};
    ctx.abi = J5_APPLY_ABI;
    ctx.base = SIM_BASE;
    ctx.write = sim_loader_write;
    ctx.log = log;
    return ctx;
}
