/* The GST snapshot: captured at the host's capture point, appended after
   its native write. */
#ifndef TRAILMARK_GST_CAPTURE_H
#define TRAILMARK_GST_CAPTURE_H

#include "engine/plugin_state.h"
#include "host/abi.h"

J5_BEGIN_C

/* The sibling module the loaders are asked about at the capture point; a
   loader that reports it in this state has taken the capture over. */
#define GST_VELORUN_ID "velorun"
enum { GST_VELORUN_CAPTURES = 2 };

void J5_CDECL gst_capture_native(void);
void J5_CDECL capture_gst(void);
const uint8_t *J5_CDECL gst_captured(uint32_t *size);
void J5_CDECL gst_after_native_write(const char *path, uint32_t requested, uint32_t written);

J5_END_C

#endif
