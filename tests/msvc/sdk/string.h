/* A stand-in for the C library's string.h in the MSVC-ABI tier: what
   plugins here use, __cdecl as in the C runtime's own headers, so a
   project-wide /Gz or /Gr leaves them alone. The routines are in
   tests/msvc/crt_routines.c, linked statically as /MT would. */
#ifndef TRAILMARK_MSVC_STAND_IN_STRING_H
#define TRAILMARK_MSVC_STAND_IN_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *__cdecl memcpy(void *dest, const void *src, size_t n);
void *__cdecl memmove(void *dest, const void *src, size_t n);
void *__cdecl memset(void *dest, int c, size_t n);
int __cdecl memcmp(const void *a, const void *b, size_t n);
size_t __cdecl strlen(const char *s);
int __cdecl strcmp(const char *a, const char *b);
char *__cdecl strcpy(char *dest, const char *src);
char *__cdecl strncpy(char *dest, const char *src, size_t n);
#ifdef __cplusplus
const void *__cdecl memchr(const void *s, int c, size_t n);
}
/* C++ has the const-correct pair, as MSVC's header gives it. */
inline void *__cdecl memchr(void *s, int c, size_t n) {
    return const_cast<void *>(memchr(static_cast<const void *>(s), c, n));
}
#else
void *__cdecl memchr(const void *s, int c, size_t n);
#endif

#endif
