/* Process heap on the C heap, executable memory on mmap. */
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "posix/fault_state.h"

namespace {

long live_heap;

/* munmap needs the size that VirtualFree is not given. */
struct mapping {
    // Null marks a free slot.
    void *address;
    size_t size;
};
mapping mappings[64];

// Only its address matters, as a non-null heap handle; the heap calls ignore which handle they
// get.
char heap_token;

}  // namespace

extern "C" {

HANDLE GetProcessHeap(void) { return &heap_token; }

LPVOID HeapAlloc(HANDLE, DWORD, SIZE_T bytes) {
    if (k32_take_fault(K32_HEAP_ALLOC, K32_HEAP_ALLOC)) return nullptr;
    // malloc(0) may return null, which a caller would take for a failed allocation, so an empty
    // request gets one byte.
    void *p = malloc(bytes ? bytes : 1);
    if (p) ++live_heap;
    return p;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
    // Freeing null succeeds without touching the count, which keeps it in step with HeapAlloc.
    if (block) {
        free(block);
        --live_heap;
    }
    return TRUE;
}

long k32_live_heap_blocks(void) { return live_heap; }

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    if (k32_take_fault(K32_VIRTUAL_ALLOC, K32_VIRTUAL_ALLOC)) {
        k32_set_last_error(K32_INJECTED_ERROR);
        return nullptr;
    }
    if (address != nullptr || size == 0 || (type & MEM_COMMIT) == 0 || protect != PAGE_EXECUTE_READWRITE) {
        k32_set_last_error(87); /* ERROR_INVALID_PARAMETER */
        return nullptr;
    }
    // The slot is found before mapping, so a full table leaves no untracked mapping behind: with
    // 64 live blocks, the next request fails with code 8.
    for (mapping &m : mappings) {
        if (m.address) continue;
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            k32_set_last_error(k32_win_error(errno));
            return nullptr;
        }
        m.address = p;
        m.size = size;
        return p;
    }
    k32_set_last_error(8); /* ERROR_NOT_ENOUGH_MEMORY */
    return nullptr;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    for (mapping &m : mappings) {
        // Without the null test, a null address would match a free slot.
        if (m.address != address || address == nullptr) continue;
        // As on Windows, MEM_RELEASE frees the whole block and requires size 0; the length to
        // unmap comes from the slot.
        if (size != 0 || type != MEM_RELEASE) break;
        munmap(m.address, m.size);
        m.address = nullptr;
        return TRUE;
    }
    k32_set_last_error(87); /* ERROR_INVALID_PARAMETER */
    return FALSE;
}

long k32_live_virtual_blocks(void) {
    long n = 0;
    for (const mapping &m : mappings) n += m.address != nullptr;
    return n;
}

}
