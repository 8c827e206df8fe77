/*
 * Turns a crash into one sentence: each candidate address from fault_addresses is tested against
 * the poison range, then the writer fences, then the reader fences, and the first match ends the
 * search. The text is built in one static buffer, so a later call overwrites the string an earlier
 * one returned, and two calls must not overlap. Text that does not fit is cut but stays
 * terminated.
 */
#include "programs/kit/fences/fence_fault.h"

#include <cstdint>

#include "programs/kit/callbacks/checked_call.h"
#include "programs/kit/fences/fault_address.h"
#include "programs/kit/fences/fence_owner.h"
#include "programs/kit/fences/reader_fence.h"
#include "programs/kit/fences/writer_fence.h"

namespace {

char text[400];
size_t used;

void put(const char *s) {
    while (*s && used < sizeof text - 1) text[used++] = *s++;
    text[used] = 0;
}

void put_number(uint32_t n) {
    // Ten digits hold any 32-bit number; they come out lowest first and are copied in reverse.
    char digits[12];
    int i = 0;
    do digits[i++] = (char)('0' + n % 10); while ((n /= 10) != 0);
    while (i > 0 && used < sizeof text - 1) text[used++] = digits[--i];
    text[used] = 0;
}

/* "rp4 section laps.best of laps.dll" */
void put_section(const FenceOwner &o) {
    put(o.kind);
    put(" section ");
    put(o.section);
    if (o.plugin[0]) {
        put(" of ");
        put(o.plugin);
    }
}

/* One address against the fences; false when it lies in none. */
bool describe(uint32_t address, int access) {
    // The subtraction is unsigned, so an address below the poison wraps to a large value and
    // fails; the 64 KiB span also catches offsets added to a poisoned pointer.
    if (address - CHECKED_CALL_POISON < 0x10000) {
        put("the callback took its arguments from ECX and EDX, where the kit's call put an address no process can "
            "use: it is __fastcall (the /Gr default), and its real arguments were on the stack: declare every writer "
            "and reader J5_CDECL");
        return true;
    }
    const FenceOwner *owner;
    uint32_t size, at;
    int32_t offset;
    bool returned;
    if (writer_fence_at(address, &owner, &size, &at) && at >= size) {
        put("the writer of ");
        put_section(*owner);
        // An access that was not told (-1) is worded as a write for a writer and as a read for a
        // reader.
        put(access == 0 ? " reads" : " writes");
        put(" past its capacity: at byte ");
        put_number(at);
        put(" of a buffer of ");
        put_number(size);
        put(" bytes");
        return true;
    }
    if (!reader_fence_at(address, &owner, &size, &offset, &returned)) return false;
    // Tested before the offset, because in a retired view even bytes within its length fault.
    if (returned) {
        put(access == 1 ? "writes to" : "reads");
        put(" the view of ");
        put_section(*owner);
        put(" after its reader returned (a view is valid only during the reader call: copy what you keep)");
        return true;
    }
    // The cast keeps the comparison signed, since offsets before the data are negative.
    if (offset < (int32_t)size) return false;
    put("the reader of ");
    put_section(*owner);
    put(access == 1 ? " writes" : " reads");
    put(" past the end of its view: at byte ");
    put_number((uint32_t)offset);
    put(" of ");
    put_number(size);
    return true;
}

}  // namespace

const char *fence_fault_text(const EXCEPTION_RECORD &crash, const CONTEXT &context) {
    used = 0;
    text[0] = 0;
    FaultAddresses at = fault_addresses(crash, context);
    for (int i = 0; i < at.count; ++i)
        if (describe(at.address[i], at.access)) break;
    return text;
}
