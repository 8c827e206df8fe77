#include "programs/kit/fuzz/case_keeper.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "sections/block.h"

namespace {

/* Written by the game's thread, read by the worker's main thread: the
   lock is held only while either copies, never during a reader call. */
CRITICAL_SECTION lock;
LONG lock_made;
char path[1024];
char name[32], version[32];
KeptCase now;
bool armed, written;
DWORD since;

void copy(char *to, size_t size, const char *from) {
    size_t n = 0;
    for (; from != nullptr && from[n] && n + 1 < size; ++n) to[n] = from[n];
    to[n] = 0;
}

void make_lock() {
    if (InterlockedCompareExchange(&lock_made, 1, 0) == 0) InitializeCriticalSection(&lock);
}

/* The native part, then the block, built in one reservation as
   parse_block reads it. */
bool write_file() {
    uint32_t size = META_HEADER_SIZE + SECTION_HEADER_SIZE + now.length;
    uint8_t *block = (uint8_t *)VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr) return false;
    std::memcpy(block, META_MAGIC, META_MAGIC_SIZE);
    rp4_put32(block + 8, META_VERSION);
    rp4_put32(block + 12, size);
    rp4_put32(block + 16, 1);
    uint8_t *header = block + META_HEADER_SIZE;
    std::memcpy(header, name, std::strlen(name));
    std::memcpy(header + 32, version, std::strlen(version));
    rp4_put32(header + 64, now.format);
    rp4_put32(header + 68, now.length);
    std::memcpy(header + SECTION_HEADER_SIZE, now.data, now.length);
    rp4_put32(block + 20, rp4_meta_crc(header, size - META_HEADER_SIZE));
    /* The file reader-fuzz made anew and the game saved: never another. */
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done = 0;
    bool ok = f != INVALID_HANDLE_VALUE && WriteFile(f, now.native, now.native_size, &done, nullptr) &&
              done == now.native_size && WriteFile(f, block, size, &done, nullptr) && done == size;
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    VirtualFree(block, 0, MEM_RELEASE);
    return ok;
}

}  // namespace

void keeper_set(const KeptCase &kept) {
    make_lock();
    EnterCriticalSection(&lock);
    now = kept;
    copy(path, sizeof path, kept.path);
    copy(name, sizeof name, kept.name);
    copy(version, sizeof version, kept.version);
    armed = true;
    written = false;
    since = GetTickCount();
    LeaveCriticalSection(&lock);
}

void keeper_clear() {
    make_lock();
    EnterCriticalSection(&lock);
    armed = false;
    LeaveCriticalSection(&lock);
}

void keeper_write_if_running(uint32_t ms) {
    if (lock_made == 0 || !TryEnterCriticalSection(&lock)) return;
    if (armed && !written && GetTickCount() - since >= ms) written = write_file();
    LeaveCriticalSection(&lock);
}
