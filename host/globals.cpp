/*
 * Adds the load address from the apply context to each host offset, giving absolute addresses;
 * code that reads these globals needs j5_bind_host to have run first.
 */
#include "host/globals.h"

#include "host/host_map.h"

extern "C" {

uintptr_t game;
j5_log_fn log_msg;
uintptr_t rp4_native_write;
uintptr_t rp4_native_close;
uintptr_t gst_write_caller;
uintptr_t gst_capture_back;
uintptr_t gst_size_native;
uintptr_t gst_read_native;
uintptr_t gst_commit_back;

void j5_bind_host(const j5_apply_ctx *ctx) {
    uintptr_t base = ctx->base;
    game = base;
    log_msg = ctx->log;
    // With base 0x400000 this is 0x400000 + 0x151720 = 0x551720.
    rp4_native_write = base + HOST_RVA_NATIVE_WRITE;
    rp4_native_close = base + HOST_RVA_NATIVE_CLOSE;
    gst_write_caller = base + HOST_RVA_GST_WRITE_CALLER;
    gst_capture_back = base + HOST_RVA_GST_CAPTURE_BACK;
    gst_size_native = base + HOST_RVA_GST_SIZE_NATIVE;
    gst_read_native = base + HOST_RVA_GST_READ_NATIVE;
    gst_commit_back = base + HOST_RVA_GST_COMMIT_BACK;
}

}
