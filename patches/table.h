/* The nine host sites the plugin patches, and the thunks they lead to. */
#ifndef TRAILMARK_PATCHES_TABLE_H
#define TRAILMARK_PATCHES_TABLE_H

#include "engine/def.h"
#include "engine/plugin_state.h"

J5_BEGIN_C

enum { J5_DEF_ROWS = 9 };

extern const j5_def defs[J5_DEF_ROWS];

J5_EXPORT extern const j5_def *const j5_def_table;
J5_EXPORT extern const uint32_t j5_def_count;

/* Hook thunks (patches/thunks.S). Code labels, reached only from patched
   host sites; declared as bytes so their addresses are link-time constants. */
extern const uint8_t rp4_base_wrap[];
extern const uint8_t rp4_close_wrap[];
extern const uint8_t rp4_restore_wrap[];
extern const uint8_t gst_file_write_wrap[];
extern const uint8_t gst_capture_wrap[];
extern const uint8_t gst_size_wrap[];
extern const uint8_t gst_read_wrap[];
extern const uint8_t gst_commit_wrap[];

J5_END_C

#endif
