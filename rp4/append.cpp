/*
 * Puts the registered sections behind an RP4 file the host has just written. The base-write hook
 * either appends at once or leaves a flag for the close hook, which appends once the close has
 * succeeded. Both end in append_block, which compares the file with the host's image in memory
 * before adding anything.
 */
#include "rp4/append.h"

#include "host/globals.h"
#include "host/host_map.h"
#include "host/winapi.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"
#include "sections/block.h"
#include "sections/dispatch.h"

extern "C" {

// 1 while a complete base write waits for the close to append its block.
uint32_t base_written;

void J5_CDECL rp4_after_base(const char *path, uint32_t written) {
    if (written != RP4_BASE_SIZE || host_word(HOST_SAVE_SKIP_WORD) == 2) {
        base_written = 0;
        return;
    }
    base_written = 1;
    if (host_word(HOST_DEFER_WORD_B) == 4 || host_word(HOST_DEFER_WORD_A) == 1) return;
    base_written = 0;
    append_block(path);
}

void J5_CDECL rp4_after_close(const char *path, int32_t result) {
    // Cleared whatever the result, so a failed close cannot make a later one append.
    uint32_t pending = base_written;
    base_written = 0;
    if (pending != 0 && result == 0) append_block(path);
}

void append_block(const char *path) {
    // A total of the bare header means there is no section to write.
    if (dispatching != 0 || rp4.total == META_HEADER_SIZE) return;

    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        log_msg("Cannot open native RP4 for metadata append: %lu", (unsigned long)GetLastError());
        return;
    }

    /* Only a file holding exactly what the host has just saved takes a
       block, so a block never lands inside native data or behind another. */
    uint32_t size = file_size(file);
    // The seek comes last because the checks before it move the file position, and WriteFile below
    // starts wherever it stands.
    if (size == 0 || rp4_native_end(file, size) != size ||
        !matches_buffer(file, host_ptr(HOST_RP4_IMAGE), RP4_BASE_SIZE) || !seek(file, size)) {
        log_msg("RP4 metadata skipped: native save incomplete or contains trailing data");
        CloseHandle(file);
        return;
    }

    HANDLE heap = GetProcessHeap();
    uint8_t *block = (uint8_t *)HeapAlloc(heap, 0, rp4.total);
    if (block == nullptr) {
        CloseHandle(file);
        return;
    }

    dispatching = 1;
    uint32_t n = make_block(&rp4, block);
    dispatching = 0;

    if (n != 0) {
        DWORD written = 0;
        if (WriteFile(file, block, n, &written, nullptr) && written == n && FlushFileBuffers(file)) {
            log_msg("RP4 metadata saved: %u section(s), %u bytes", rp4_u32(block + META_COUNT_AT), n);
        } else {
            log_msg("RP4 metadata write failed: %lu", (unsigned long)GetLastError());
            // Cuts the file back to its native length, so a partly written block does not stay
            // behind.
            if (seek(file, size)) SetEndOfFile(file);
        }
    }
    HeapFree(heap, 0, block);
    CloseHandle(file);
}

}
