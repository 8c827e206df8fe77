/*
 * Keeps the latest registration result and passes events on to one optional watcher. Registration,
 * writing and reading all report through tell_watcher, which claims a slot in a small table for
 * the duration of the call. That table is what stops a watcher from being re-entered on its own
 * thread, and it limits how many threads can be inside at once. Clients reach the query functions
 * through the table that J5_GetDiagnostics returns.
 */
#include "sections/diagnostics.h"

#include "host/thread_tag.h"

extern "C" {

uint32_t last_refusal_reason;
j5_watcher watcher;

/* Threads inside the watcher now. An event a watcher call causes on its
   own thread (it registers, say) is not delivered: it would be told of its
   own call, and again of that one. Events of other threads are delivered,
   while this table has room. */
enum { WATCHING_THREADS = 16 };
// Holds thread tags; 0 marks a free slot.
static uintptr_t watching[WATCHING_THREADS];
static uint32_t dropped_count;

const j5_diagnostics diagnostics = {last_refusal, refusal_text, watch, dropped};

// Indexed by reason code, so the order must follow the codes; entry 0 is the success text.
static const char *const refusal_texts[] = {
    "The section was registered.",
    "trailmark has not been applied yet; register after its J5_Apply has run.",
    "The abi argument is not J5_SECTIONS_ABI.",
    "Sections cannot be registered from inside a writer or a reader.",
    "The section name is null or empty.",
    "The version string is null.",
    "The section name is longer than 31 bytes.",
    "The version string is longer than 31 bytes.",
    "The version is not N, N.N or N.N.N with decimal parts up to 4294967295.",
    "The format is 0.",
    "Neither a writer nor a reader was given.",
    "A writer's capacity must be 1 to 1048504 bytes; a writer alone in its file kind gets at most 1048480, "
    "since the 1 MiB block also holds its own header.",
    "All 32 sections of this file kind are taken.",
    "The section name holds a byte other than a-z, 0-9, '-', '.' and '_'.",
    "A section of this name is already registered for this file kind.",
    "The writers of this file kind would pass the 1 MiB block limit.",
};

void tell_watcher(const j5_event *event) {
    // Read once, so a watch(nullptr) on another thread cannot clear it between the test and the
    // call. The old watcher may therefore still get an event just after it was replaced.
    j5_watcher fn = watcher;
    if (fn == nullptr) return;
    uintptr_t self = current_thread_tag();
    for (const uintptr_t &tag : watching)
        if (__atomic_load_n(&tag, __ATOMIC_ACQUIRE) == self) return;
    for (uintptr_t &slot : watching) {
        // Must be reset for each slot: a failed exchange overwrites it with the tag found there.
        uintptr_t free_slot = 0;
        if (__atomic_compare_exchange_n(&slot, &free_slot, self, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            fn(event);
            __atomic_store_n(&slot, 0, __ATOMIC_RELEASE);
            return;
        }
    }
    __atomic_fetch_add(&dropped_count, 1, __ATOMIC_RELAXED);
}

void note_registration(uint32_t file, const char *name, uint32_t reason) {
    // Stored even without a watcher, since last_refusal reads it.
    last_refusal_reason = reason;
    if (watcher == nullptr) return;
    char shown[32] = {0};
    // At most 31 bytes are copied into a zeroed array of 32, so the copy is terminated and a
    // longer name arrives cut. It lives on this stack frame, so a watcher may use event.section
    // only during the call.
    for (int i = 0; name != nullptr && i < 31 && name[i] != '\0'; ++i) shown[i] = name[i];
    j5_event event = {};
    event.what = J5_EVENT_REGISTER;
    event.file = file;
    event.section = name != nullptr ? shown : nullptr;
    event.status = reason == J5_REFUSED_NONE ? 1 : 0;
    event.reason = reason;
    tell_watcher(&event);
}

uint32_t J5_CDECL last_refusal(void) { return last_refusal_reason; }

const char *J5_CDECL refusal_text(uint32_t reason) {
    if (reason < sizeof refusal_texts / sizeof refusal_texts[0]) return refusal_texts[reason];
    return "Unknown refusal reason.";
}

void J5_CDECL watch(j5_watcher fn) { watcher = fn; }

uint32_t J5_CDECL dropped(void) { return __atomic_load_n(&dropped_count, __ATOMIC_RELAXED); }

const j5_diagnostics *J5_CDECL J5_GetDiagnostics(uint32_t abi) {
    return abi == J5_DIAGNOSTICS_ABI ? &diagnostics : nullptr;
}

}
