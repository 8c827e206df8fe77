#include "programs/inspect/repair_command.h"

#include <stdio.h>
#include <string.h>

#include "programs/inspect/printable.h"

namespace {

/* The code point of the UTF-8 sequence of n bytes at p. */
unsigned long code_point(const unsigned char *p, int n) {
    unsigned long c = n == 1 ? p[0] : n == 2 ? p[0] & 0x1Fu : n == 3 ? p[0] & 0x0Fu : p[0] & 0x07u;
    for (int i = 1; i < n; ++i) c = c << 6 | (p[i] & 0x3Fu);
    return c;
}

}  // namespace

bool paste_safe(const char *path) {
    if (path[0] == '\0') return false;
    for (const char *p = path; *p != '\0'; ++p) {
        char c = *p;
        if ((unsigned char)c >= 0x80) {
            /* Letters of every script; not the typographic quotes, which
               PowerShell takes as quotes, nor spaces and controls beyond
               ASCII. */
            int n = utf8_sequence((const unsigned char *)p);
            unsigned long u = n > 0 ? code_point((const unsigned char *)p, n) : 0;
            if (u <= 0xA0 || (u >= 0x2000 && u <= 0x206F) || u == 0x3000 || u == 0xFEFF) return false;
            p += n - 1;
            continue;
        }
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     strchr(" .,_-+=@:/", c) != nullptr;
        if (c == '\\' && p[1] != '\\') plain = true;
        if (!plain) return false;
    }
    return true;
}

bool repair_command(const FileReport &r, char *out, size_t size) {
    out[0] = '\0';
    if (!paste_safe(r.path)) return false;
    const char *kind = "";
    if (r.kind_source == SOURCE_OPTION) kind = r.kind == KIND_GST ? " --kind gst" : " --kind rp4";
    /* A name that begins with '-' would be read as an option. */
    const char *lead = r.path[0] == '-' ? "./" : "";
    int n = snprintf(out, size, "trailmark-inspect repair%s \"%s%s\"", kind, lead, r.path);
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}
