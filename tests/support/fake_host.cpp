#include "tests/support/fake_host.h"

#include "host/globals.h"
#include "host/winapi.h"
#include "posix/faults.h"
#include "sections/diagnostics.h"
#include "sections/dispatch.h"
#include "tests/support/empty_registry.h"
#include "tests/support/log_capture.h"

/* Module state owned by the RP4 and GST code; reset here so every test
   starts from load. Each file resets what it owns through these hooks. */
extern "C" {
extern uint32_t base_written;
extern uint8_t *gst_snapshot;
extern uint32_t gst_snapshot_size;
void discard_native_gst(void);
}

void reset_plugin_state() {
    rp4 = empty_registry(J5_FILE_RP4);
    gst = empty_registry(J5_FILE_GST);
    dispatching = 0;
    watcher = nullptr;
    last_refusal_reason = J5_REFUSED_NONE;
    base_written = 0;
    if (gst_snapshot) HeapFree(GetProcessHeap(), 0, gst_snapshot);
    gst_snapshot = nullptr;
    gst_snapshot_size = 0;
    discard_native_gst();
    j5_apply_ctx none{};
    j5_bind_host(&none);
    k32_reset_faults();
    logged().clear();
}

FakeHost::FakeHost() : mem_(HOST_REGION_SIZE, 0) {
    reset_plugin_state();
    j5_apply_ctx ctx{};
    ctx.abi = 2;
    ctx.base = (uintptr_t)mem_.data();
    ctx.log = capture_log;
    j5_bind_host(&ctx);
}

FakeHost::~FakeHost() { reset_plugin_state(); }
