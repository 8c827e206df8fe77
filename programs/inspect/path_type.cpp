/*
 * Classifies what stands at a path from its metadata alone, without opening it, and words the
 * refusal for what is not read. The class from path_type is meant to be handed to
 * path_type_refusal, which for a link reads the stored target through link_target.
 */
#include "programs/inspect/path_type.h"

#include <stdio.h>
#include <string.h>

#include "programs/inspect/printable.h"

#ifdef _WIN32
#include <windows.h>

#include "programs/inspect/wide.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

PathType path_type(const char *path, bool follow) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_MISSING;
    // Tested before the folder bit, since a directory junction carries both attributes and would
    // otherwise count as a folder.
    if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return PATH_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PATH_FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PATH_OTHER;
    return PATH_FILE;
#else
    struct stat st;
    // With follow, a link whose target is gone fails in stat and counts as PATH_MISSING.
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return PATH_MISSING;
    if (S_ISLNK(st.st_mode)) return PATH_LINK;
    if (S_ISDIR(st.st_mode)) return PATH_FOLDER;
    if (S_ISREG(st.st_mode)) return PATH_FILE;
    return PATH_OTHER;
#endif
}

const char *path_type_refusal(const char *path, PathType type, char *out, size_t size) {
    switch (type) {
    case PATH_FOLDER: snprintf(out, size, "is a folder, not a file"); break;
    case PATH_OTHER:
        snprintf(out, size, "is not a plain file (a FIFO, device or socket); not opened, since reading it could "
                            "wait forever");
        break;
    case PATH_LINK: {
        char target[1024];
        link_target(path, target, sizeof target);
        if (target[0] != '\0')
            snprintf(out, size, "is a link to %s", Printable(target).c_str());
        else
            snprintf(out, size, "is a link");
        break;
    }
    default: return nullptr;
    }
    return out;
}

void link_target(const char *path, char *out, size_t size) {
    out[0] = '\0';
#ifndef _WIN32
    // readlink writes no terminator, hence the byte held back; failure gives -1, which ends as an
    // empty string.
    ssize_t n = readlink(path, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
#else
    (void)path;
    (void)size;
#endif
}
