/* What J5_Apply learns about the host: bound once, 0 before. */
#ifndef TRAILMARK_HOST_GLOBALS_H
#define TRAILMARK_HOST_GLOBALS_H

#include <string.h>

#include "engine/plugin_state.h"
#include "host/loader_abi.h"

J5_BEGIN_C

/* Binds `game`, `log_msg` and the seven host addresses from the context. */
void j5_bind_host(const j5_apply_ctx *ctx);

J5_END_C

/* Host memory at an offset from the load address. */
static inline void *host_ptr(uint32_t offset) { return (void *)(game + offset); }

static inline uint32_t host_word(uint32_t offset) {
    uint32_t v;
    memcpy(&v, host_ptr(offset), sizeof v);
    return v;
}

#endif
