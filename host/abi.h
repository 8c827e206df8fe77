/* Calling convention and layout helpers shared by every record that crosses
   the plugin boundary. */
#ifndef TRAILMARK_HOST_ABI_H
#define TRAILMARK_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

/* J5_CDECL as the public headers define it, so trailmark and its plugins
   agree on the convention by construction. */
#include "trailmark_sections.h"

/* The eight exports; the Windows build names them in engine/exports.def. */
#if defined(_WIN32)
#define J5_EXPORT
#else
#define J5_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define J5_EXTERN_C extern "C"
#define J5_BEGIN_C extern "C" {
#define J5_END_C }
#else
#define J5_EXTERN_C
#define J5_BEGIN_C
#define J5_END_C
#endif

#endif
