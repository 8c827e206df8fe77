/*
 * Makes the registration calls that the tests describe with Args and puts a registry in the state
 * a call needs. Target::call hides which of the two exports is used, so a test can loop over
 * kTargets. The INSIDE_ setups take two steps: prepare registers a section named "caller", then
 * attempt runs its writer or reader, which makes the call under test and leaves the result in a
 * file-level variable. The direct setups end in a plain Target::call.
 */
#include "tests/sections/registration_cases.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/globals.h"
#include "sections/block.h"
#include "sections/dispatch.h"

// These callbacks do nothing; tests compare their addresses with what a slot stored.
uint32_t J5_CDECL some_writer(uint8_t *, uint32_t) { return 0; }
void J5_CDECL some_rp4_reader(int, const section_view *) {}
int J5_CDECL some_gst_reader(int, const section_view *, void *, void *, int) { return 1; }

int Target::call(const Args &a) const {
    section_writer w = a.writer ? some_writer : nullptr;
    if (rp4_side)
        return J5RP4_Register(a.abi, a.name, a.version, a.format, a.capacity, w,
                              a.reader ? some_rp4_reader : nullptr);
    return J5GST_RegisterMetadata(a.abi, a.name, a.version, a.format, a.capacity, w,
                                  a.reader ? some_gst_reader : nullptr);
}

// Tests index this array directly: 0 is the rp4 side and 1 the gst side.
const Target kTargets[2] = {{"J5RP4_Register", &rp4, true}, {"J5GST_RegisterMetadata", &gst, false}};

const char kName31[32] = "abcdefghijklmnopqrstuvwxyz01234";
const char kName32[33] = "abcdefghijklmnopqrstuvwxyz012345";
/* Valid in every respect but their length. */
const char kVersion31[32] = "000000000.0000000000.0000000001";
// 10 + 1 + 10 + 1 + 10 = 32 characters, with components 0, 0 and 1.
const char kVersion32[33] = "0000000000.0000000000.0000000001";

static_assert(sizeof kName31 == 32 && sizeof kName32 == 33);
static_assert(sizeof kVersion31 == 32 && sizeof kVersion32 == 33);

// text must have 32 readable bytes. The mapping is not released here, so the pointer stays usable
// in static tables.
const char *before_guard(const char *text) {
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED || mprotect((char *)map + page, page, PROT_NONE) != 0) std::abort();
    // A 31-character text has its NUL on the page's last byte, while a 32-character one has no NUL
    // before the guard page.
    char *field = (char *)map + page - 32;
    std::memcpy(field, text, 32);
    return field;
}

const j5_diagnostics *diagnostics() { return J5_GetDiagnostics(J5_DIAGNOSTICS_ABI); }

std::string shown_name(const char *name, uint32_t reason) {
    if (name == nullptr || reason == J5_REFUSED_ABI || reason == J5_REFUSED_NOT_APPLIED ||
        reason == J5_REFUSED_DURING_DELIVERY)
        return "(null)";
    std::string shown;
    for (size_t i = 0; i < 31 && name[i] != '\0'; ++i) shown += name[i];
    return shown;
}

namespace {

/* For the INSIDE_ rows: the registration that a writer or reader makes. */
const Target *inside_target;
// Points at the caller's Args, so it is good only while attempt runs.
const Args *inside_args;
// -1 is neither result a registration gives, so a callback that never ran cannot pass for a
// refusal.
int inside_result = -1;

void call_from_inside() { inside_result = inside_target->call(*inside_args); }
uint32_t J5_CDECL calling_writer(uint8_t *, uint32_t) {
    call_from_inside();
    return 0;
}
void J5_CDECL calling_rp4_reader(int, const section_view *) { call_from_inside(); }
int J5_CDECL calling_gst_reader(int, const section_view *, void *, void *, int) {
    call_from_inside();
    return 1;
}

/* Registers the section whose writer or reader makes the row's call. */
int register_caller(const Target &t, bool writer) {
    // The writer form needs a nonzero capacity, as 0 is refused when a writer is given.
    if (t.rp4_side)
        return writer ? J5RP4_Register(1, "caller", "1", 1, 8, calling_writer, nullptr)
                      : J5RP4_Register(1, "caller", "1", 1, 0, nullptr, calling_rp4_reader);
    return writer ? J5GST_RegisterMetadata(1, "caller", "1", 1, 8, calling_writer, nullptr)
                  : J5GST_RegisterMetadata(1, "caller", "1", 1, 0, nullptr, calling_gst_reader);
}

}  // namespace

/* From inside: the block's callers hold `dispatching` around make_block. */
int attempt(Prep setup, const Target &t, const Args &a) {
    if (setup != INSIDE_WRITER && setup != INSIDE_READER) return t.call(a);
    inside_target = &t;
    inside_args = &a;
    inside_result = -1;
    if (setup == INSIDE_WRITER) {
        // Sized from the registry's total, which counts the headers and the writers' capacities.
        std::vector<uint8_t> out(t.registry->total);
        dispatching = 1;
        make_block(t.registry, out.data());
        dispatching = 0;
    } else {
        dispatch(t.registry, STATUS_ABSENT, nullptr, 0, nullptr, nullptr, 1);
    }
    return inside_result;
}

// A failed ASSERT leaves only this function, so the calling test goes on after it.
void prepare(Prep setup, const Target &t) {
    switch (setup) {
    case NONE:
        break;
    case HOST_UNBOUND:
        game = 0;
        break;
    case DISPATCHING:
        dispatching = 1;
        break;
    case FULL_SLOTS:
        // Reader-only sections add nothing to the total, so the slots run out while the budget is
        // untouched.
        for (int i = 0; i < 32; ++i) {
            std::string name = "slot" + std::to_string(i);
            Args a;
            a.name = name.c_str();
            a.writer = false;
            ASSERT_EQ(t.call(a), 1) << name;
        }
        break;
    case NAME_TAKEN: {
        Args a;
        // Version, format and capacity differ from the defaults in Args, so only the name can make
        // a later call a duplicate.
        a.name = "dup";
        a.version = "9";
        a.format = 9;
        a.capacity = 1;
        ASSERT_EQ(t.call(a), 1);
        break;
    }
    case BIG_WRITER: {
        Args a;
        a.name = "big";
        // The total becomes 24 + 72 + 524288 = 524384, which leaves 524120 bytes of capacity for
        // one more writer.
        a.capacity = kBigCapacity;
        a.reader = false;
        ASSERT_EQ(t.call(a), 1);
        break;
    }
    case INSIDE_WRITER:
    case INSIDE_READER:
        ASSERT_EQ(register_caller(t, setup == INSIDE_WRITER), 1);
        break;
    }
}
