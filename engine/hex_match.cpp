/*
 * Compares memory with a text pattern, spending two tokens, each a hex digit or "?", on a byte.
 * Separators carry no meaning, so "E8 90" and "E890" are the same pattern.
 */
#include "engine/hex_match.h"

namespace {

bool is_token(unsigned char c) { return c == '?' || j5_hexv_(c) >= 0; }

/* Next token at or after p, or the terminating NUL. */
const char *next_token(const char *p) {
    while (*p && !is_token((unsigned char)*p)) ++p;
    return p;
}

}  // namespace

extern "C" {

int j5_hexv_(int c) {
    unsigned u = (unsigned char)c;
    if (u >= '0' && u <= '9') return (int)(u - '0');
    if (u >= 'a' && u <= 'f') return (int)(u - 'a' + 10);
    if (u >= 'A' && u <= 'F') return (int)(u - 'A' + 10);
    return -1;
}

int j5sdk_hex_match(const uint8_t *data, uint32_t len, const char *pattern) {
    if (len == 0) return 1;
    const char *p = pattern;
    for (uint32_t i = 0; i < len; ++i) {
        p = next_token(p);
        // A pattern that runs out before len bytes are covered is a mismatch; text left over after
        // them is ignored.
        if (*p == '\0') return 0;
        char high = *p++;
        p = next_token(p);
        if (*p == '\0') continue; /* a lone high nibble accepts this byte */
        char low = *p++;
        // One wildcard nibble frees the whole byte: "4?" also accepts 0x90.
        if (high == '?' || low == '?') continue;
        if (data[i] != (uint8_t)(j5_hexv_(high) * 16 + j5_hexv_(low))) return 0;
    }
    return 1;
}

}
