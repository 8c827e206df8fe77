#include "programs/kit/fuzz/reader_fuzz_guard.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "gst/gst_layout.h"
#include "programs/kit/start/import_table.h"

namespace {

typedef LPVOID(WINAPI *heap_alloc_fn)(HANDLE, DWORD, SIZE_T);
typedef BOOL(WINAPI *heap_free_fn)(HANDLE, DWORD, LPVOID);

const SIZE_T PAGE = 4096;
/* Room for the largest buffer trailmark allocates: a whole GST file with a
   block, the largest the load looks at. */
const SIZE_T ROOM = (GST_PROBE_MAX_SIZE + PAGE - 1) / PAGE * PAGE;
heap_alloc_fn real_alloc;
heap_free_fn real_free;
bool guarding;
uint32_t placed, last_size;

/* Reservations kept for the whole run, each ROOM bytes of read-write
   memory and a no-access page behind them: a case costs no system call
   for its buffer. trailmark holds at most two buffers at once (a GST file
   and a snapshot). */
struct Room {
    uint8_t *end; /* the no-access page */
    void *user;   /* the buffer handed out, or null */
} rooms[2];

LPVOID WINAPI guarded_alloc(HANDLE heap, DWORD flags, SIZE_T size) {
    if (!guarding || size > ROOM) return real_alloc(heap, flags, size);
    for (Room &r : rooms) {
        if (r.user != nullptr) continue;
        if (r.end == nullptr) {
            uint8_t *base = (uint8_t *)VirtualAlloc(nullptr, ROOM + PAGE, MEM_RESERVE, PAGE_NOACCESS);
            if (base == nullptr || VirtualAlloc(base, ROOM, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
            r.end = base + ROOM;
        }
        r.user = r.end - size;
        if (flags & HEAP_ZERO_MEMORY) std::memset(r.user, 0, size);
        ++placed;
        last_size = (uint32_t)size;
        return r.user;
    }
    return real_alloc(heap, flags, size);
}

BOOL WINAPI guarded_free(HANDLE heap, DWORD flags, LPVOID memory) {
    for (Room &r : rooms)
        if (memory != nullptr && r.user == memory) return r.user = nullptr, TRUE;
    return real_free(heap, flags, memory);
}

}  // namespace

const char *guard_install() {
    if (real_alloc != nullptr) return nullptr;
    HMODULE trailmark = GetModuleHandleA("trailmark.j5p");
    if (trailmark == nullptr) return "trailmark.j5p is not loaded";
    void **alloc = import_slot(trailmark, "HeapAlloc"), **free = import_slot(trailmark, "HeapFree");
    if (alloc == nullptr || free == nullptr) return "trailmark.j5p does not import HeapAlloc and HeapFree from kernel32";
    real_alloc = (heap_alloc_fn)*alloc;
    real_free = (heap_free_fn)*free;
    if (!redirect_import(free, (void *)guarded_free) || !redirect_import(alloc, (void *)guarded_alloc)) {
        real_alloc = nullptr;
        return "the import table of trailmark.j5p cannot be changed";
    }
    return nullptr;
}

void guard_on(bool on) { guarding = on; }
uint32_t guard_placed() { return placed; }
uint32_t guard_last_size() { return last_size; }
