/*
 * Turns dotted decimal text into three numbers and leaves absent parts at 0, so "1.2" gives 1, 2,
 * 0.
 */
#include "sections/registry.h"

extern "C" int j5_version_parse(const char *text, uint32_t out[3]) {
    if (text == nullptr || text[0] == '\0') return 0;
    out[0] = out[1] = out[2] = 0;
    const unsigned char *p = (const unsigned char *)text;
    for (int i = 0;; ++i) {
        if (*p < '0' || *p > '9') return 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            uint32_t d = *p - '0';
            // Checked before multiplying: 429496729 still takes a 5, not a 6.
            if (out[i] > (UINT32_MAX - d) / 10) return 0;
            out[i] = out[i] * 10 + d;
        }
        if (*p == '\0') return 1;
        if (*p != '.' || i == 2) return 0;
        ++p;
    }
}
