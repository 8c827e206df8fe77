/* Loading a GST file that carries a block: probe, copy, commit. */
#ifndef TRAILMARK_GST_LOAD_H
#define TRAILMARK_GST_LOAD_H

#include "engine/plugin_state.h"
#include "host/abi.h"

J5_BEGIN_C


/* Native length, -1 (block unusable) or 0 (no block: the host answers). */
int32_t J5_CDECL gst_probe_native(const char *path);
/* 1 when the buffered native bytes were copied to dest. */
int32_t J5_CDECL gst_copy_native(void *dest);
void J5_CDECL gst_commit_native(void);
void discard_native_gst(void);
int32_t J5_CDECL load_gst(const uint8_t *block, uint32_t size, void *native, void *tail, int32_t commit);

J5_END_C

#endif
