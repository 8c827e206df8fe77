/* snprintf of the C runtime stand-in of the MSVC-ABI tier (with
   crt_routines.c and crt_startup.c): linked into each DLL, as the UCRT
   headers' inline snprintf is. */
#include <stdarg.h>
#include <stddef.h>

#include "stdio.h"

/* snprintf for the conversions the plugins here use: %s %c %d %i %u %x,
   with an l length, and %%; anything else is copied as it stands. Returns
   the length of the whole text, as C99 does. */
struct out {
    char *at;
    size_t size, length;
};

static void put(struct out *o, char c) {
    if (o->length + 1 < o->size) o->at[o->length] = c;
    ++o->length;
}

static void put_number(struct out *o, unsigned long v, unsigned base, int negative) {
    char digits[12];
    int n = 0;
    if (negative) put(o, '-');
    do {
        digits[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v != 0);
    while (n > 0) put(o, digits[--n]);
}

int __cdecl snprintf(char *out, size_t size, const char *format, ...) {
    struct out o;
    va_list args;
    const char *f, *s;
    o.at = out, o.size = size, o.length = 0;
    va_start(args, format);
    for (f = format; *f != '\0'; ++f) {
        const char *start = f;
        if (*f != '%') {
            put(&o, *f);
            continue;
        }
        if (f[1] == 'l') ++f;
        switch (*++f) {
        case 's':
            for (s = va_arg(args, const char *); *s != '\0'; ++s) put(&o, *s);
            break;
        case 'c': put(&o, (char)va_arg(args, int)); break;
        case 'd':
        case 'i': {
            long v = va_arg(args, long);
            put_number(&o, v < 0 ? 0ul - (unsigned long)v : (unsigned long)v, 10, v < 0);
            break;
        }
        case 'u': put_number(&o, va_arg(args, unsigned long), 10, 0); break;
        case 'x': put_number(&o, va_arg(args, unsigned long), 16, 0); break;
        case '%': put(&o, '%'); break;
        default:
            for (; start <= f && *start != '\0'; ++start) put(&o, *start);
            if (*f == '\0') --f;
        }
    }
    va_end(args);
    if (size > 0) out[o.length < size ? o.length : size - 1] = '\0';
    return (int)o.length;
}
