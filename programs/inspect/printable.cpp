#include "programs/inspect/printable.h"

#include <stdio.h>
#include <string.h>

int utf8_sequence(const unsigned char *p) {
    unsigned c = *p;
    if (c < 0x80) return 1;
    /* Length and the range of the second byte of a well-formed sequence. */
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    bool ok = n > 0 && p[1] >= lo && p[1] <= hi;
    for (int i = 2; ok && i <= n; ++i) ok = p[i] >= 0x80 && p[i] <= 0xBF;
    return ok ? n + 1 : 0;
}

bool c1_control(const unsigned char *p) { return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; }

Printable::Printable(const char *s) {
    const unsigned char *p = (const unsigned char *)s;
    size_t at = 0;
    const size_t room = sizeof text_ - 8; /* the longest escape and "..." */
    while (*p != 0 && at < room) {
        unsigned c = *p;
        int n = 1;
        bool escape = c < 0x20 || c == 0x7F;
#ifndef _WIN32
        /* On Windows the backslash is the folder separator. */
        if (c == '\\') {
            memcpy(text_ + at, "\\\\", 2);
            at += 2;
            ++p;
            continue;
        }
#endif
        /* Names are UTF-8 on every system (on Windows taken from UTF-16). */
        if (c >= 0x80) {
            n = utf8_sequence(p);
            escape = n == 0 || c1_control(p);
            if (escape) n = n == 0 ? 1 : n;
        }
        for (int i = 0; i < n && at < room; ++i) {
            if (escape)
                at += (size_t)snprintf(text_ + at, 5, "\\x%02x", p[i]);
            else
                text_[at++] = (char)p[i];
        }
        p += n;
    }
    if (*p != 0) {
        memcpy(text_ + at, "...", 3);
        at += 3;
    }
    text_[at] = '\0';
}
