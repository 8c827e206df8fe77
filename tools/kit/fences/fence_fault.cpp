/*
 * Turns an access violation into one sentence that names the section whose writer or reader
 * strayed, by asking the writer fences and then the reader fences about the faulting address. The
 * sentence is put together in one static buffer, so the returned text lasts only until the next
 * call. It is empty when no case matches.
 */
#include "tools/kit/fences/fence_fault.h"

#include <cstdint>

#include "tools/kit/fences/fence_owner.h"
#include "tools/kit/fences/reader_fence.h"
#include "tools/kit/fences/writer_fence.h"

namespace {

char text[400];
size_t used;

// Text that does not fit is cut off silently; the last byte is kept for the terminating zero.
void put(const char *s) {
    while (*s && used < sizeof text - 1) text[used++] = *s++;
    text[used] = 0;
}

void put_number(uint32_t n) {
    char digits[12];
    int i = 0;
    // Digits come out lowest first: 407 is stored as 7, 0, 4 and copied backwards. The do loop
    // makes 0 print one digit.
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

}  // namespace

const char *fence_fault_text(const EXCEPTION_RECORD &crash) {
    used = 0;
    text[0] = 0;
    if (crash.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || crash.NumberParameters < 2) return text;
    uint32_t address = (uint32_t)crash.ExceptionInformation[1];
    const char *access = crash.ExceptionInformation[0] == 1 ? "writes" : "reads";
    const FenceOwner *owner;
    uint32_t size, at;
    int32_t offset;
    bool returned;
    // Offsets count from 0, so in a 16-byte buffer byte 16 is the first one outside.
    if (writer_fence_at(address, &owner, &size, &at) && at >= size) {
        put("the writer of ");
        put_section(*owner);
        put(" ");
        put(access);
        put(" past its capacity: byte ");
        put_number(at);
        put(" of a buffer of ");
        put_number(size);
        put(" bytes");
    } else if (reader_fence_at(address, &owner, &size, &offset, &returned) && returned) {
        put(access);
        put(" the view of ");
        put_section(*owner);
        put(" after its reader returned (a view is valid only during the reader call: copy what you keep)");
    } else if (reader_fence_at(address, &owner, &size, &offset, &returned) && offset >= (int32_t)size) {
        // The signed comparison keeps an offset before the view, such as -4, from being reported
        // as past its end.
        put("the reader of ");
        put_section(*owner);
        put(" ");
        put(access);
        put(" past the end of its view: byte ");
        put_number((uint32_t)offset);
        put(" of ");
        put_number(size);
    }
    return text;
}
