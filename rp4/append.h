/* Appending the RP4 block after the host saves a file. */
#ifndef TRAILMARK_RP4_APPEND_H
#define TRAILMARK_RP4_APPEND_H

#include "engine/plugin_state.h"
#include "host/abi.h"

J5_BEGIN_C


/* After the native write of the base; written is its result. */
void J5_CDECL rp4_after_base(const char *path, uint32_t written);
/* After the native close; result 0 means success. */
void J5_CDECL rp4_after_close(const char *path, int32_t result);
void append_block(const char *path);

J5_END_C

#endif
