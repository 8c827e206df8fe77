/*
 * Drives both registration exports through tables of calls that break one rule or stay just inside
 * it, then compares the return value, the last refusal, the watcher's events and the registries'
 * bytes with the expected ones. The table tests build a FakeHost, prepare a state, take a
 * snapshot, set the watcher and only then make the call. That order matters, because preparing a
 * state registers sections too, and those calls would otherwise be counted. The registries, the
 * last refusal and the list of seen events are global, so tests clear or rebuild them before use.
 * Further tests cover the diagnostics table, the size budget and the copying of strings.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/globals.h"
#include "sections/block.h"
#include "sections/dispatch.h"
#include "sections/registry.h"
#include "tests/sections/block_builder.h"
#include "tests/sections/registration_cases.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/watch_log.h"

namespace {

// One refused call: setup is applied first, then args is passed to either export, and reason is
// what last_refusal must give.
struct Refusal {
    const char *what;
    Prep setup;
    // A row names only the fields it changes; the rest keep the defaults in Args, which make an
    // acceptable call.
    Args args;
    uint32_t reason;
};

/* Each row breaks one rule and keeps every other, so a missing check shows
   up as an accepted registration. */
const Refusal kRefusals[] = {
    {"abi 0", NONE, {.abi = 0}, J5_REFUSED_ABI},
    {"abi 2", NONE, {.abi = 2}, J5_REFUSED_ABI},
    // abi is checked before anything else
    {"abi 0 before the host is bound", HOST_UNBOUND, {.abi = 0}, J5_REFUSED_ABI},
    // 1. host not bound
    {"before the host is bound", HOST_UNBOUND, {}, J5_REFUSED_NOT_APPLIED},
    // 2. a writer or reader is running
    {"while dispatching", DISPATCHING, {}, J5_REFUSED_DURING_DELIVERY},
    {"from inside a writer", INSIDE_WRITER, {}, J5_REFUSED_DURING_DELIVERY},
    {"from inside a reader", INSIDE_READER, {}, J5_REFUSED_DURING_DELIVERY},
    // 3. name null or empty
    {"null name", NONE, {.name = nullptr}, J5_REFUSED_NAME_EMPTY},
    {"empty name", NONE, {.name = ""}, J5_REFUSED_NAME_EMPTY},
    // 4. version null
    {"null version", NONE, {.version = nullptr}, J5_REFUSED_VERSION_MISSING},
    // 5. name longer than 31 bytes
    {"32-byte name", NONE, {.name = kName32}, J5_REFUSED_NAME_TOO_LONG},
    {"name without a NUL before a guard page", NONE, {.name = before_guard(kName32)}, J5_REFUSED_NAME_TOO_LONG},
    // 6. version longer than 31 bytes
    {"32-byte version", NONE, {.version = kVersion32}, J5_REFUSED_VERSION_TOO_LONG},
    {"version without a NUL before a guard page", NONE, {.version = before_guard(kVersion32)},
     J5_REFUSED_VERSION_TOO_LONG},
    {"both without a NUL before guard pages", NONE,
     {.name = before_guard(kName32), .version = before_guard(kVersion32)}, J5_REFUSED_NAME_TOO_LONG},
    // 7. version not accepted by j5_version_parse
    {"empty version", NONE, {.version = ""}, J5_REFUSED_VERSION_SYNTAX},
    {"four components", NONE, {.version = "1.2.3.4"}, J5_REFUSED_VERSION_SYNTAX},
    {"empty component", NONE, {.version = "1..2"}, J5_REFUSED_VERSION_SYNTAX},
    {"leading full stop", NONE, {.version = ".1"}, J5_REFUSED_VERSION_SYNTAX},
    {"trailing full stop", NONE, {.version = "1."}, J5_REFUSED_VERSION_SYNTAX},
    {"letter in version", NONE, {.version = "1a"}, J5_REFUSED_VERSION_SYNTAX},
    {"component above 32 bits", NONE, {.version = "1.4294967296"}, J5_REFUSED_VERSION_SYNTAX},
    // 8. format 0
    {"format 0", NONE, {.format = 0}, J5_REFUSED_FORMAT_ZERO},
    // 9. no callback at all
    {"no writer and no reader", NONE, {.writer = false, .reader = false}, J5_REFUSED_NO_CALLBACKS},
    // 10. writer capacity outside 1..0xFFFB8
    {"writer with capacity 0", NONE, {.capacity = 0}, J5_REFUSED_CAPACITY},
    {"capacity just above the section limit", NONE, {.capacity = kBlockMax - kSectionHeader + 1}, J5_REFUSED_CAPACITY},
    /* 24 + capacity wraps around to a small total: only the range check
       catches these two. */
    {"capacity 0xFFFFFFFF", NONE, {.capacity = 0xFFFFFFFFu}, J5_REFUSED_CAPACITY},
    {"capacity that wraps the total to 1", NONE, {.capacity = 0u - kHeader + 1}, J5_REFUSED_CAPACITY},
    // 11. 32 slots in use
    {"33rd slot, reader only", FULL_SLOTS, {.writer = false}, J5_REFUSED_REGISTRY_FULL},
    {"33rd slot, writer", FULL_SLOTS, {}, J5_REFUSED_REGISTRY_FULL},
    // 12. a name byte outside a-z 0-9 - . _
    {"upper-case letter", NONE, {.name = "abC"}, J5_REFUSED_NAME_CHARS},
    {"space", NONE, {.name = "a b"}, J5_REFUSED_NAME_CHARS},
    {"byte 0x80", NONE, {.name = "a\x80"}, J5_REFUSED_NAME_CHARS},
    {"byte 0xFF", NONE, {.name = "\xff"}, J5_REFUSED_NAME_CHARS},
    {"slash", NONE, {.name = "a/b"}, J5_REFUSED_NAME_CHARS},
    {"control byte", NONE, {.name = "a\tb"}, J5_REFUSED_NAME_CHARS},
    // 13. name already taken in this registry
    {"same name, other version and format", NAME_TAKEN, {.name = "dup"}, J5_REFUSED_DUPLICATE},
    {"same name, reader only", NAME_TAKEN, {.name = "dup", .writer = false}, J5_REFUSED_DUPLICATE},
    // 14. the block budget would pass 1 MiB
    {"capacity 0xFFFA1 in an empty registry", NONE, {.capacity = kBlockMax - kHeader - kSectionHeader + 1}, J5_REFUSED_BUDGET},
    {"one byte over what a big writer left", BIG_WRITER, {.capacity = kLeftAfterBig + 1}, J5_REFUSED_BUDGET},
};

// Runs the whole table against both exports. A refusal must leave both registries byte for byte as
// they were, log nothing, and reach the watcher exactly once with the same reason that
// last_refusal gives.
TEST(Registration, EveryRefusalReturnsZeroChangesNothingAndSaysWhy) {
    for (const Target &t : kTargets) {
        for (const Refusal &r : kRefusals) {
            SCOPED_TRACE(std::string(t.label) + ": " + r.what);
            // Constructed inside the loop because the rows count on starting from empty
            // registries; slots filled for one row would change the reason in the next.
            FakeHost host;
            prepare(r.setup, t);
            // Taken after prepare, so the sections it registered belong to the expected state.
            // Both registries are kept, since a call to one export must not touch the other's.
            const section_registry rp4_before = rp4, gst_before = gst;
            logged().clear();
            // Set after prepare for the same reason: the 32 registrations of FULL_SLOTS are not to
            // be counted among the events.
            diagnostics()->watch(record_event);
            seen().clear();

            // Goes through attempt rather than t.call, so that the INSIDE_ rows make their call
            // from a running callback.
            EXPECT_EQ(attempt(r.setup, t, r.args), 0);

            EXPECT_EQ(std::memcmp(&rp4, &rp4_before, sizeof rp4), 0);
            EXPECT_EQ(std::memcmp(&gst, &gst_before, sizeof gst), 0);
            EXPECT_TRUE(logged().empty());
            EXPECT_EQ(diagnostics()->last_refusal(), r.reason);
            // Filtered by kind, so only registration events count towards the single one expected.
            const std::vector<Seen> told = seen_of(J5_EVENT_REGISTER);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].file, t.rp4_side ? (uint32_t)J5_FILE_RP4 : (uint32_t)J5_FILE_GST);
            // A long name is shown cut: for kName32 the watcher gets its first 31 bytes, without
            // the final '5'.
            EXPECT_EQ(told[0].section, shown_name(r.args.name, r.reason));
            EXPECT_EQ(told[0].status, 0);
            EXPECT_EQ(told[0].reason, r.reason);
            EXPECT_EQ(told[0].phase, 0u);
            // No section data is involved in a registration, so the event carries no view.
            EXPECT_FALSE(told[0].has_view);
        }
    }
}

// Guards the table itself: a reason in this range with no row fails here. The loop relies on the
// reasons being consecutive numbers, and a reason added after J5_REFUSED_BUDGET is covered only
// once the bound is moved.
TEST(Registration, RefusalTableReachesEveryReason) {
    std::set<uint32_t> reached;
    for (const Refusal &r : kRefusals) reached.insert(r.reason);
    for (uint32_t reason = J5_REFUSED_NOT_APPLIED; reason <= J5_REFUSED_BUDGET; ++reason)
        EXPECT_EQ(reached.count(reason), 1u) << reason;
}

TEST(Diagnostics, TableOnlyForItsAbi) {
    const j5_diagnostics *table = J5_GetDiagnostics(1);
    ASSERT_NE(table, nullptr);
    // The same pointer on a second call shows that the table is not built anew for each caller.
    EXPECT_EQ(table, J5_GetDiagnostics(1));
    for (uint32_t abi : {0u, 2u, 0xFFFFFFFFu}) EXPECT_EQ(J5_GetDiagnostics(abi), nullptr) << abi;
}

// Texts of the known reasons are collected in a set, so a sentence used twice fails at the insert.
// The second loop then checks that numbers beyond the last reason still get a text, and one that
// no known reason uses.
TEST(Diagnostics, EveryReasonHasASentenceOfItsOwn) {
    std::set<std::string> texts;
    for (uint32_t reason = J5_REFUSED_NONE; reason <= J5_REFUSED_BUDGET; ++reason) {
        const char *text = diagnostics()->refusal_text(reason);
        ASSERT_NE(text, nullptr) << reason;
        EXPECT_GT(std::strlen(text), 10u) << reason;
        EXPECT_TRUE(texts.insert(text).second) << reason << ": " << text;
    }
    // The first value is one past the last reason, where a lookup with an off-by-one bound would
    // go wrong; the others are far outside.
    for (uint32_t unknown : {(uint32_t)J5_REFUSED_BUDGET + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const char *text = diagnostics()->refusal_text(unknown);
        ASSERT_NE(text, nullptr) << unknown;
        EXPECT_GT(std::strlen(text), 0u) << unknown;
        EXPECT_EQ(texts.count(text), 0u) << unknown << ": " << text;
    }
}

/* The capacity refusal names both limits an author meets: the range this
   check enforces, and what a writer alone in its file kind really gets
   once the block's own header is counted (the budget's limit). */
TEST(Diagnostics, CapacityRefusalNamesBothLimits) {
    // The numbers are looked for in decimal: the first is 1048576 - 72 = 1048504, so a text giving
    // it only as 0xFFFB8 would fail.
    const std::string text = diagnostics()->refusal_text(J5_REFUSED_CAPACITY);
    EXPECT_NE(text.find(std::to_string(kBlockMax - kSectionHeader)), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(J5_SECTION_CAPACITY_MAX)), std::string::npos) << text;
}

/* The watcher sees every call, of either export, whoever makes it; null
   stops it. */
TEST(Diagnostics, WatcherSeesEachCallUntilStopped) {
    FakeHost host;
    diagnostics()->watch(record_event);
    seen().clear();
    Args a;
    a.name = "watched";
    EXPECT_EQ(kTargets[0].call(a), 1);
    EXPECT_EQ(kTargets[1].call(a), 1);
    // The same name a second time in the gst registry, so this call is the duplicate that the last
    // entries of the arrays below expect.
    EXPECT_EQ(kTargets[1].call(a), 0);
    const std::vector<Seen> told = seen_of(J5_EVENT_REGISTER);
    ASSERT_EQ(told.size(), 3u);
    const uint32_t files[] = {J5_FILE_RP4, J5_FILE_GST, J5_FILE_GST};
    const int statuses[] = {1, 1, 0};
    const uint32_t reasons[] = {J5_REFUSED_NONE, J5_REFUSED_NONE, J5_REFUSED_DUPLICATE};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(told[i].file, files[i]) << i;
        EXPECT_EQ(told[i].section, "watched") << i;
        EXPECT_EQ(told[i].status, statuses[i]) << i;
        EXPECT_EQ(told[i].reason, reasons[i]) << i;
    }

    diagnostics()->watch(nullptr);
    a.name = "unwatched";
    EXPECT_EQ(kTargets[0].call(a), 1);
    // Still three: the accepted call after the watcher was removed added no event.
    EXPECT_EQ(seen().size(), 3u);
}

/* A watcher that registers is not told of its own registration, so it
   cannot recurse without end. */
void J5_CDECL registering_watcher(const j5_event *event) {
    // Recorded before the nested call, so the list shows the event that started it first.
    record_event(event);
    Args a;
    a.name = "from-watcher";
    // Registers on the rp4 side while the test registers on the gst side, so rp4.count shows
    // whether the nested call took effect.
    kTargets[0].call(a);
}

TEST(Diagnostics, WatcherIsNotToldOfWhatItDoesItself) {
    FakeHost host;
    diagnostics()->watch(registering_watcher);
    seen().clear();
    Args a;
    a.name = "first";
    EXPECT_EQ(kTargets[1].call(a), 1);
    // One event for two registrations: the nested one was accepted but not reported.
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].section, "first");
    EXPECT_EQ(rp4.count, 1u) << "the watcher's own registration went through";
    EXPECT_EQ(diagnostics()->last_refusal(), (uint32_t)J5_REFUSED_NONE);
}

// The counterpart of Refusal: the same setup and arguments, but the call must succeed, so there is
// no reason to hold.
struct Acceptance {
    const char *what;
    Prep setup;
    Args args;
};

// Many rows sit one step inside a limit that kRefusals crosses: 31 bytes against 32, or capacity
// 0xFFFA0 against 0xFFFA1. Together the two tables fix where each such limit lies. The largest
// capacity in an empty registry follows from 1048576 - 24 - 72 = 1048480.
const Acceptance kAcceptances[] = {
    {"the base arguments", NONE, {}},
    {"1-byte name", NONE, {.name = "a"}},
    {"31-byte name", NONE, {.name = kName31}},
    {"31-byte name whose NUL ends at a guard page", NONE, {.name = before_guard(kName31)}},
    {"every letter and - . _", NONE, {.name = "abcdefghijklmnopqrstuvwxyz-._"}},
    {"every digit", NONE, {.name = "0123456789"}},
    {"one component", NONE, {.version = "7"}},
    {"three components", NONE, {.version = "1.22.333"}},
    {"31-byte version", NONE, {.version = kVersion31}},
    {"31-byte version whose NUL ends at a guard page", NONE, {.version = before_guard(kVersion31)}},
    {"largest components", NONE, {.version = "4294967295.4294967295.42949"}},
    {"format 0xFFFFFFFF", NONE, {.format = 0xFFFFFFFFu}},
    {"writer only", NONE, {.reader = false}},
    {"reader only, capacity 0", NONE, {.capacity = 0, .writer = false}},
    {"reader only, capacity ignored", NONE, {.capacity = 0xFFFFFFFFu, .writer = false}},
    {"writer with capacity 1", NONE, {.capacity = 1}},
    {"capacity 0xFFFA0 in an empty registry", NONE, {.capacity = kBlockMax - kHeader - kSectionHeader}},
    {"exactly what a big writer left", BIG_WRITER, {.capacity = kLeftAfterBig}},
    {"32nd slot", FULL_SLOTS, {}},
};

// Checks the slot field by field after a successful call, along with the registry's count and
// total, the event, and that the other registry did not change.
TEST(Registration, AcceptedSectionFillsTheNextSlot) {
    for (const Target &t : kTargets) {
        for (const Acceptance &c : kAcceptances) {
            SCOPED_TRACE(std::string(t.label) + ": " + c.what);
            FakeHost host;
            Prep setup = c.setup;
            // prepare would take all 32 slots and leave none for the row, so this setup is handled
            // here.
            if (setup == FULL_SLOTS) {
                // Only 31 taken, so the row's registration is the 32nd.
                for (int i = 0; i < 31; ++i) {
                    std::string name = "slot" + std::to_string(i);
                    // These sections keep the default writer, so each adds 72 + 16 = 88 bytes to
                    // the total and the 32nd is added to a budget already in use.
                    Args a;
                    a.name = name.c_str();
                    ASSERT_EQ(t.call(a), 1);
                }
            } else {
                prepare(setup, t);
            }
            section_registry &reg = *t.registry;
            const section_registry &other = t.rp4_side ? gst : rp4;
            const section_registry other_before = other;
            // Read before the call: count is also the index of the slot to be filled, and total
            // the base for the growth check.
            const uint32_t count = reg.count, total = reg.total;
            Args refused = c.args;
            // Leaves J5_REFUSED_ABI as the last refusal, so finding J5_REFUSED_NONE later proves
            // that a success resets it. It comes before the watcher is set, so its event is not
            // counted.
            refused.abi = 2;
            ASSERT_EQ(t.call(refused), 0);
            ASSERT_EQ(diagnostics()->last_refusal(), (uint32_t)J5_REFUSED_ABI);
            diagnostics()->watch(record_event);
            seen().clear();

            ASSERT_EQ(t.call(c.args), 1);

            EXPECT_EQ(diagnostics()->last_refusal(), (uint32_t)J5_REFUSED_NONE);
            ASSERT_EQ(seen().size(), 1u);
            EXPECT_EQ(seen()[0].what, (uint32_t)J5_EVENT_REGISTER);
            EXPECT_EQ(seen()[0].section, shown_name(c.args.name, J5_REFUSED_NONE));
            EXPECT_EQ(seen()[0].status, 1);
            EXPECT_EQ(seen()[0].reason, (uint32_t)J5_REFUSED_NONE);

            ASSERT_EQ(reg.count, count + 1);
            const section_slot &s = reg.slots[count];
            // All 32 bytes are compared, so the padding after the terminator counts as well as the
            // text.
            EXPECT_EQ(Bytes(s.name, s.name + 32), field32(c.args.name));
            EXPECT_EQ(Bytes(s.version, s.version + 32), field32(c.args.version));
            EXPECT_EQ(s.format, c.args.format);
            if (c.args.writer) {
                EXPECT_EQ(s.writer, &some_writer);
                EXPECT_EQ(s.capacity, c.args.capacity);
                // A writer costs its section header and its full capacity. In an empty registry,
                // where the total is 24, the default arguments bring it to 24 + 72 + 16 = 112.
                EXPECT_EQ(reg.total, total + kSectionHeader + c.args.capacity);
            } else {
                EXPECT_EQ(s.writer, nullptr);
                // The given capacity is dropped when there is no writer, even 0xFFFFFFFF, so it
                // can neither be refused nor reach the total.
                EXPECT_EQ(s.capacity, 0u);
                EXPECT_EQ(reg.total, total);
            }
            // A slot has a field for each reader type; the one belonging to the other export must
            // stay null.
            if (t.rp4_side) {
                EXPECT_EQ(s.reader_rp4, c.args.reader ? &some_rp4_reader : nullptr);
                EXPECT_EQ(s.reader_gst, nullptr);
            } else {
                EXPECT_EQ(s.reader_gst, c.args.reader ? &some_gst_reader : nullptr);
                EXPECT_EQ(s.reader_rp4, nullptr);
            }
            EXPECT_LE(reg.total, kBlockMax);
            EXPECT_EQ(std::memcmp(&other, &other_before, sizeof other), 0);
        }
    }
}

// A reader takes a slot but no room in the block, so it must be accepted when not even one byte is
// left for a writer.
TEST(Registration, FullBudgetStillTakesReadersButNoWriter) {
    for (const Target &t : kTargets) {
        SCOPED_TRACE(t.label);
        FakeHost host;
        Args big;
        // Fills the block exactly: 24 + 72 + 1048480 = 1048576.
        big.capacity = kBlockMax - kHeader - kSectionHeader;
        ASSERT_EQ(t.call(big), 1);
        EXPECT_EQ(t.registry->total, kBlockMax);

        Args one_byte;
        // A name of its own, so the call breaks no rule but the budget: it would need 73 bytes
        // more.
        one_byte.name = "small";
        one_byte.capacity = 1;
        EXPECT_EQ(t.call(one_byte), 0);

        Args reader_only;
        reader_only.name = "listener";
        reader_only.writer = false;
        EXPECT_EQ(t.call(reader_only), 1);
        EXPECT_EQ(t.registry->total, kBlockMax);
    }
}

// The second round must fail on both sides and leave the counts at 1, so a name is compared only
// within its own registry.
TEST(Registration, OneNameOnceInEachRegistry) {
    FakeHost host;
    Args a;
    a.name = "shared";
    EXPECT_EQ(kTargets[0].call(a), 1);
    EXPECT_EQ(kTargets[1].call(a), 1);
    EXPECT_EQ(kTargets[0].call(a), 0);
    EXPECT_EQ(kTargets[1].call(a), 0);
    EXPECT_EQ(rp4.count, 1u);
    EXPECT_EQ(gst.count, 1u);
}

TEST(Registration, StringsAreCopiedAndPaddedWithZeros) {
    FakeHost host;
    // Garbage behind the terminators must not reach the slot.
    char name[32], version[32];
    std::memset(name, 'x', sizeof name);
    std::memset(version, '9', sizeof version);
    // Five bytes include the NUL, which leaves 27 'x' bytes behind it; copying the whole buffer
    // would carry them into the slot.
    std::memcpy(name, "keep", 5);
    std::memcpy(version, "2.5", 4);
    Args a;
    a.name = name;
    a.version = version;
    ASSERT_EQ(kTargets[0].call(a), 1);
    // Overwritten after the call, so a slot that only kept the caller's pointer would now show
    // these bytes.
    std::memset(name, 'z', sizeof name);
    std::memset(version, '0', sizeof version);

    EXPECT_EQ(Bytes(rp4.slots[0].name, rp4.slots[0].name + 32), field32("keep"));
    EXPECT_EQ(Bytes(rp4.slots[0].version, rp4.slots[0].version + 32), field32("2.5"));
}

}  // namespace
