/* The string and memory routines the plugins of the MSVC-ABI tier call, linked into
   each DLL as /MT links the static C runtime: there is no MSVC library
   here. Small and plain, not fast; compiled without builtins, so no loop
   here turns back into a call to itself. */
#include <stddef.h>

#include "string.h"

void *__cdecl memcpy(void *dest, const void *src, size_t n) {
    unsigned char *d = (unsigned char *)dest;
    const unsigned char *s = (const unsigned char *)src;
    while (n-- > 0) *d++ = *s++;
    return dest;
}

void *__cdecl memmove(void *dest, const void *src, size_t n) {
    unsigned char *d = (unsigned char *)dest;
    const unsigned char *s = (const unsigned char *)src;
    if (d < s) return memcpy(dest, src, n);
    while (n-- > 0) d[n] = s[n];
    return dest;
}

void *__cdecl memset(void *dest, int c, size_t n) {
    unsigned char *d = (unsigned char *)dest;
    while (n-- > 0) *d++ = (unsigned char)c;
    return dest;
}

int __cdecl memcmp(const void *a, const void *b, size_t n) {
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (; n > 0; --n, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

void *__cdecl memchr(const void *s, int c, size_t n) {
    const unsigned char *p = (const unsigned char *)s;
    for (; n > 0; --n, ++p)
        if (*p == (unsigned char)c) return (void *)p;
    return NULL;
}

size_t __cdecl strlen(const char *s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

int __cdecl strcmp(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return (unsigned char)*a < (unsigned char)*b ? -1 : (unsigned char)*a > (unsigned char)*b;
}

char *__cdecl strcpy(char *dest, const char *src) {
    size_t i = 0;
    for (; src[i] != '\0'; ++i) dest[i] = src[i];
    dest[i] = '\0';
    return dest;
}

char *__cdecl strncpy(char *dest, const char *src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i] != '\0'; ++i) dest[i] = src[i];
    for (; i < n; ++i) dest[i] = '\0';
    return dest;
}
