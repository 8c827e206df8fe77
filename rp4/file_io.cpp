/*
 * Wraps the Win32 file calls so that a short read, a failed seek and an API error all come back as
 * plain 0. The larger helpers are built on seek and read_exact.
 */
#include "rp4/file_io.h"

#include <string.h>

#include "host/host_map.h"

extern "C" {

uint32_t file_size(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return 0;
    // The upper bound also keeps each accepted size within a positive LONG, which seek relies on.
    if (size.QuadPart < (long long)RP4_BASE_SIZE || size.QuadPart > (long long)RP4_MAX_FILE_SIZE) return 0;
    return (uint32_t)size.QuadPart;
}

int read_exact(HANDLE file, void *buffer, uint32_t count) {
    DWORD got = 0;
    // ReadFile succeeds at the end of the file with fewer bytes, so the count has to be compared
    // too.
    return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

int seek(HANDLE file, uint32_t offset) {
    return SetFilePointer(file, (LONG)offset, nullptr, FILE_BEGIN) == offset;
}

int matches_buffer(HANDLE file, const void *memory, uint32_t count) {
    if (!seek(file, 0)) return 0;
    uint8_t chunk[MATCH_CHUNK];
    for (uint32_t offset = 0; offset < count;) {
        // The last chunk may be short: a count of 10000 is compared as 4096, 4096 and 1808 bytes.
        uint32_t n = count - offset < (uint32_t)MATCH_CHUNK ? count - offset : (uint32_t)MATCH_CHUNK;
        if (!read_exact(file, chunk, n)) return 0;
        if (memcmp(chunk, (const uint8_t *)memory + offset, n) != 0) return 0;
        offset += n;
    }
    return 1;
}

int read_word(HANDLE file, uint32_t offset, uint32_t *value) {
    uint8_t b[4];
    if (!seek(file, offset) || !read_exact(file, b, 4)) return 0;
    *value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 1;
}

}
