#include "posix/fault_state.h"

namespace {

/* Both variants of a call share one counter. */
k32_fault counter_of(k32_fault kind) {
    switch (kind) {
    case K32_SHORT_READ: return K32_READ;
    case K32_SHORT_WRITE: return K32_WRITE;
    default: return kind;
    }
}

unsigned calls[K32_FAULT_KINDS];
unsigned armed[K32_FAULT_KINDS];
DWORD last_error;
void (*observer)(void);

}  // namespace

extern "C" {

void k32_fail_nth(k32_fault kind, unsigned n) { armed[kind] = n; }

void k32_reset_faults(void) {
    for (int i = 0; i < K32_FAULT_KINDS; ++i) calls[i] = armed[i] = 0;
}

unsigned k32_calls(k32_fault kind) { return calls[counter_of(kind)]; }

void k32_set_observer(void (*fn)(void)) { observer = fn; }

void k32_observe(void) {
    if (observer) observer();
}

int k32_take_fault(k32_fault kind, k32_fault short_kind) {
    k32_observe();
    unsigned n = ++calls[kind];
    if (armed[kind] == n) return 1;
    if (short_kind != kind && armed[short_kind] == n) return 2;
    return 0;
}

void k32_set_last_error(DWORD code) { last_error = code; }

DWORD GetLastError(void) { return last_error; }

}
