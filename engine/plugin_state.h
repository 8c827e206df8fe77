/* Every mutable global of the plugin, in one list. Each is defined by the
   file named beside it, which alone writes it outside J5_Apply; all are 0
   (or their initial record) at load, and nothing clears them later: the
   registries are permanent, the buffers are freed by their owners. The
   hook thunks read the host addresses and the link records directly. */
#ifndef TRAILMARK_ENGINE_PLUGIN_STATE_H
#define TRAILMARK_ENGINE_PLUGIN_STATE_H

#include "host/loader_abi.h"
#include "trailmark_sections.h"

J5_BEGIN_C

typedef struct section_registry section_registry;

/* host/globals.cpp: bound once by J5_Apply (j5_bind_host). */
extern uintptr_t game;        /* the host's load address; 0 until applied, and registration refuses */
extern j5_log_fn log_msg;     /* the loader's log callback */
extern uintptr_t rp4_native_write; /* host routines the thunks call or resume at */
extern uintptr_t rp4_native_close;
extern uintptr_t gst_write_caller;
extern uintptr_t gst_capture_back;
extern uintptr_t gst_size_native;
extern uintptr_t gst_read_native;
extern uintptr_t gst_commit_back;

/* patches/table.cpp: the two entry hooks' link records; a shared-hook
   registry or the local trampoline fills in where each continues. */
extern j5_link rp4_restore_link;
extern j5_link gst_file_write_link;

/* sections/registry.cpp: the two registries, filled in registration order. */
extern section_registry rp4;
extern section_registry gst;

/* sections/dispatch.cpp: set while writers or readers run. dispatch sets it
   itself; make_block's callers set it around block building. */
extern int dispatching;

/* sections/diagnostics.cpp: the latest registration's reason and the one
   watcher. (The threads inside the watcher and the count of events dropped
   are that file's own statics.) */
extern uint32_t last_refusal_reason;
extern j5_watcher watcher;

/* rp4/append.cpp: 1 while a saved base waits for the native close. */
extern uint32_t base_written;

/* gst/capture.cpp: the block captured at the capture point (heap), until
   the next capture. */
extern uint8_t *gst_snapshot;
extern uint32_t gst_snapshot_size;

/* gst/load.cpp: the probed file buffered (heap) from a successful probe to
   the commit or the next probe, its native length and its block's length. */
extern uint8_t *native_gst_input;
extern uint32_t native_gst_bytes;
extern uint32_t native_gst_meta;

J5_END_C

#endif
