/* A stand-in for the C library's stdio.h in the MSVC-ABI tier: snprintf
   alone (tests/msvc/crt_snprintf.c), __cdecl as in the C runtime's own
   header. */
#ifndef TRAILMARK_MSVC_STAND_IN_STDIO_H
#define TRAILMARK_MSVC_STAND_IN_STDIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int __cdecl snprintf(char *out, size_t size, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
