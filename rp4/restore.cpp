/*
 * Reads the block behind an RP4 file's native content and hands its sections to the registered
 * readers. read_block finds the native end, checks the header there and parses the rest;
 * rp4_before_restore turns its outcome into a status and dispatches. The dispatch takes place even
 * when the file cannot be opened or holds no block.
 */
#include "rp4/restore.h"

#include <string.h>

#include "host/globals.h"
#include "host/host_map.h"
#include "host/winapi.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"
#include "sections/block.h"
#include "sections/dispatch.h"

namespace {

/* Reads the block behind the native end into a heap buffer and parses it.
   Returns the number of sections (0: none delivered); *seen tells whether
   the magic was there, *buffer receives the allocation to free. */
uint32_t read_block(HANDLE file, parsed_section sections[SECTION_SLOTS], bool *seen, uint8_t **buffer) {
    uint32_t size = file_size(file);
    uint32_t end = rp4_native_end(file, size);
    if (end == 0) return 0;
    uint32_t rest = size - end;
    const uint32_t magic_size = META_MAGIC_SIZE, header_size = META_HEADER_SIZE;
    uint8_t header[META_HEADER_SIZE];
    // Without the magic, *seen stays false and the caller reports the block as absent; each
    // failure after it counts as invalid.
    if (rest < magic_size || !seek(file, end) || !read_exact(file, header, magic_size) ||
        memcmp(header, META_MAGIC, magic_size) != 0)
        return 0;

    *seen = true;
    if (rest < header_size || !read_exact(file, header + magic_size, header_size - magic_size)) return 0;
    uint32_t block_size = rp4_u32(header + META_SIZE_AT);
    // The size field is checked before it sizes the allocation: with 100 bytes left, a field of
    // 120 is refused, while one of 80 passes and the last 20 bytes are not read.
    if (block_size < header_size || block_size > META_MAX_SIZE || block_size > rest) return 0;
    uint8_t *block = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, block_size);
    if (block == nullptr) return 0;
    *buffer = block;
    memcpy(block, header, header_size);
    // *buffer is already set, so the caller frees the block on this failure too.
    if (!read_exact(file, block + header_size, block_size - header_size)) return 0;
    return parse_block(block, block_size, sections);
}

}  // namespace

extern "C" void J5_CDECL rp4_before_restore(void) {
    if (rp4.count == 0 || dispatching != 0) return;

    const char *path = (const char *)host_ptr(HOST_RESTORE_PATH);
    int status = STATUS_ABSENT;
    uint32_t delivered = 0;
    parsed_section sections[SECTION_SLOTS];
    uint8_t *buffer = nullptr;

    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        bool seen = false;
        delivered = read_block(file, sections, &seen, &buffer);
        CloseHandle(file);
        if (seen && delivered == 0) {
            log_msg("Invalid RP4 metadata ignored: %s", path);
            status = STATUS_INVALID;
        }
    }
    dispatch(&rp4, status, sections, delivered, nullptr, nullptr, 1);
    // Freed only after dispatch, since the parsed sections point into this buffer.
    if (buffer != nullptr) HeapFree(GetProcessHeap(), 0, buffer);
}
