#include "gst/load.h"

#include <string.h>

#include "host/globals.h"
#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "rp4/file_io.h"
#include "sections/block.h"
#include "sections/dispatch.h"

namespace {

enum { NO_BLOCK = 0, BLOCK_UNUSABLE = -1 };

/* Steps up to the magic: 0 when the file plainly carries no block,
   otherwise the native length (the block's offset). */
uint32_t find_block(HANDLE file, uint32_t *file_bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return 0;
    if ((unsigned long long)(size.QuadPart - GST_PROBE_MIN_SIZE) > GST_PROBE_MAX_SIZE - GST_PROBE_MIN_SIZE) return 0;
    uint32_t total = (uint32_t)size.QuadPart, records = 0;
    if (!read_word(file, GST_COUNT_OFFSET, &records) || records > GST_MAX_RECORDS) return 0;
    uint32_t native = gst_native_length(records);
    if (total < native + META_MAGIC_SIZE) return 0;
    uint8_t magic[META_MAGIC_SIZE];
    if (!seek(file, native) || !read_exact(file, magic, sizeof magic)) return 0;
    if (memcmp(magic, META_MAGIC, META_MAGIC_SIZE) != 0) return 0;
    *file_bytes = total;
    return native;
}

/* The whole file in a fresh heap buffer with sound header words, or null. */
uint8_t *read_whole(HANDLE file, uint32_t total) {
    if (!seek(file, 0)) return nullptr;
    uint8_t *buffer = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, total);
    if (buffer == nullptr) return nullptr;
    if (!read_exact(file, buffer, total) || rp4_u32(buffer) != GST_HEADER_SIZE ||
        rp4_u32(buffer + GST_EXTRA_WORD_OFFSET) > GST_EXTRA_WORD_MAX) {
        HeapFree(GetProcessHeap(), 0, buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace

extern "C" {

uint8_t *native_gst_input;
uint32_t native_gst_bytes;
uint32_t native_gst_meta;

void discard_native_gst(void) {
    if (native_gst_input) HeapFree(GetProcessHeap(), 0, native_gst_input);
    native_gst_input = nullptr;
    native_gst_bytes = 0;
    native_gst_meta = 0;
}

int32_t J5_CDECL gst_probe_native(const char *path) {
    /* A reader that makes the host load a GST file: the running delivery's
       views point into the buffered file, so leave it alone. */
    if (dispatching) return BLOCK_UNUSABLE;
    discard_native_gst();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NO_BLOCK;
    uint32_t total = 0;
    uint32_t native = find_block(file, &total);
    if (native == 0) {
        CloseHandle(file);
        return NO_BLOCK;
    }
    uint32_t length = total - native;
    uint8_t *buffer = length > META_MAX_SIZE ? nullptr : read_whole(file, total);
    CloseHandle(file);
    if (buffer == nullptr) return BLOCK_UNUSABLE;
    /* Kept out of the module state until the readers accept it, so nothing
       looks buffered during the probe phase. */
    if (!load_gst(buffer + native, length, buffer, buffer + GST_TAIL_OFFSET, 0)) {
        HeapFree(GetProcessHeap(), 0, buffer);
        return BLOCK_UNUSABLE;
    }
    native_gst_input = buffer;
    native_gst_bytes = native;
    native_gst_meta = length;
    return (int32_t)native;
}

int32_t J5_CDECL gst_copy_native(void *dest) {
    if (native_gst_input == nullptr) return 0;
    memcpy(dest, native_gst_input, native_gst_bytes);
    return 1;
}

void J5_CDECL gst_commit_native(void) {
    if (dispatching) return;
    const uint8_t *block = native_gst_input ? native_gst_input + native_gst_bytes : nullptr;
    load_gst(block, native_gst_meta, host_ptr(HOST_GST_TARGET), host_ptr(HOST_GST_TARGET_TAIL), 1);
    discard_native_gst();
}

int32_t J5_CDECL load_gst(const uint8_t *block, uint32_t size, void *native, void *tail, int32_t commit) {
    if (dispatching || native == nullptr || tail == nullptr) return 0;
    parsed_section sections[SECTION_SLOTS];
    uint32_t count = 0;
    if (size != 0) {
        if (block == nullptr) return 0;
        count = parse_block(block, size, sections);
        if (count == 0) return 0;
    }
    return dispatch(&gst, STATUS_ABSENT, sections, count, native, tail, commit);
}

}
