#include "programs/inspect/repair_command.h"

#include <stdio.h>
#include <string.h>

bool paste_safe(const char *path) {
    if (path[0] == '\0') return false;
    for (const char *p = path; *p != '\0'; ++p) {
        char c = *p;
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
