/* What J5_Apply learns about the host: bound once, 0 before. */
#ifndef TRAILMARK_HOST_GLOBALS_H
#define TRAILMARK_HOST_GLOBALS_H

#include <string.h>

#include "host/loader_abi.h"

J5_BEGIN_C

extern uintptr_t game;
extern j5_log_fn log_msg;
extern uintptr_t rp4_native_write;
extern uintptr_t rp4_native_close;
extern uintptr_t gst_write_caller;
extern uintptr_t gst_capture_back;
extern uintptr_t gst_size_native;
extern uintptr_t gst_read_native;
extern uintptr_t gst_commit_back;

/* Binds every global above from the context. */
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
