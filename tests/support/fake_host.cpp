#include "tests/support/fake_host.h"

#include "engine/plugin_state.h"
#include "gst/load.h"
#include "host/globals.h"
#include "host/winapi.h"
#include "posix/faults.h"
#include "sections/diagnostics.h"
#include "sections/dispatch.h"
#include "tests/support/empty_registry.h"
#include "tests/support/log_capture.h"

/* The globals of engine/plugin_state.h back to their values at load (the
   plugin itself never clears them), so each test starts as after loading.
   The link records are left alone: only a J5_Apply fills them, and the
   tests that apply run the plugin as a module of its own. */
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
