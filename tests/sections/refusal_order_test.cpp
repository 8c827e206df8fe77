#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/globals.h"
#include "sections/dispatch.h"
#include "sections/registry.h"
#include "tests/sections/registration_cases.h"
#include "tests/support/fake_host.h"
#include "tests/support/watch_log.h"

namespace {

/* A page that faults on any access: a read of a name or version placed in
   it, or a call of a writer or reader pointing at it, kills the test. */
uint8_t *no_access_page() {
    static uint8_t *page = nullptr;
    if (page == nullptr) {
        void *map = mmap(nullptr, sysconf(_SC_PAGESIZE), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) std::abort();
        page = (uint8_t *)map;
    }
    return page;
}

/* A caller of another interface generation: every argument but abi may
   mean something else to it, so trailmark must not read or call any. */
TEST(Registration, OtherAbiReadsNoOtherArgument) {
    uint8_t *page = no_access_page();
    const char *name = (const char *)page, *version = (const char *)page + 8;
    section_writer writer = (section_writer)(void *)(page + 16);
    rp4_reader rp4_read = (rp4_reader)(void *)(page + 32);
    gst_reader gst_read = (gst_reader)(void *)(page + 48);
    for (bool bound : {true, false}) {
        for (uint32_t abi : {0u, 2u, 0xFFFFFFFFu}) {
            for (int side = 0; side < 2; ++side) {
                SCOPED_TRACE(std::string(side == 0 ? "J5RP4_Register" : "J5GST_RegisterMetadata") + " abi " +
                             std::to_string(abi) + (bound ? "" : ", host unbound"));
                FakeHost host;
                if (!bound) game = 0;
                diagnostics()->watch(record_event);
                seen().clear();
                const section_registry rp4_before = rp4, gst_before = gst;

                int result = side == 0 ? J5RP4_Register(abi, name, version, 0xFFFFFFFFu, 0xFFFFFFFFu, writer, rp4_read)
                                       : J5GST_RegisterMetadata(abi, name, version, 0xFFFFFFFFu, 0xFFFFFFFFu, writer,
                                                                gst_read);

                EXPECT_EQ(result, 0);
                EXPECT_EQ(diagnostics()->last_refusal(), (uint32_t)J5_REFUSED_ABI);
                EXPECT_EQ(std::memcmp(&rp4, &rp4_before, sizeof rp4), 0);
                EXPECT_EQ(std::memcmp(&gst, &gst_before, sizeof gst), 0);
                const std::vector<Seen> told = seen_of(J5_EVENT_REGISTER);
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0].section, "(null)");
                EXPECT_EQ(told[0].file, side == 0 ? (uint32_t)J5_FILE_RP4 : (uint32_t)J5_FILE_GST);
                EXPECT_EQ(told[0].reason, (uint32_t)J5_REFUSED_ABI);
            }
        }
    }
}

/* Refused before the checks reach the name: a plugin registering too early
   may hand strings that are not readable yet, and neither the refusal nor
   the watcher may touch them. */
TEST(Registration, EarlyRefusalsReadNoString) {
    uint8_t *page = no_access_page();
    const char *name = (const char *)page, *version = (const char *)page + 8;
    struct Early {
        Prep setup;
        uint32_t reason;
    };
    for (const Early &early : {Early{HOST_UNBOUND, J5_REFUSED_NOT_APPLIED}, Early{INSIDE_WRITER, J5_REFUSED_DURING_DELIVERY},
                               Early{INSIDE_READER, J5_REFUSED_DURING_DELIVERY}}) {
        for (bool watched : {false, true}) {
            for (const Target &t : kTargets) {
                SCOPED_TRACE(std::string(t.label) + " reason " + std::to_string(early.reason) +
                             (early.setup == INSIDE_READER ? " in a reader" : "") + (watched ? ", watched" : ""));
                FakeHost host;
                prepare(early.setup, t);
                if (watched) diagnostics()->watch(record_event);
                seen().clear();
                const section_registry before = *t.registry;
                Args args;
                args.name = name;
                args.version = version;

                EXPECT_EQ(attempt(early.setup, t, args), 0);
                EXPECT_EQ(diagnostics()->last_refusal(), early.reason);
                EXPECT_EQ(std::memcmp(t.registry, &before, sizeof before), 0);
                const std::vector<Seen> told = seen_of(J5_EVENT_REGISTER);
                ASSERT_EQ(told.size(), watched ? 1u : 0u);
                if (watched) {
                    EXPECT_EQ(told[0].section, "(null)");
                    EXPECT_EQ(told[0].reason, early.reason);
                }
            }
        }
    }
}

/* Without a watcher a refusal reads no further than its checks did: a
   missing version is found after only the name's first byte was read, so
   a name whose second byte lies on a no-access page is fine. With a
   watcher, trailmark reads the name to show it, as the header says. */
TEST(Registration, UnwatchedRefusalReadsOnlyWhatItsChecksRead) {
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect((char *)map + page, page, PROT_NONE), 0);
    char *last_byte = (char *)map + page - 1;
    *last_byte = 'a';
    for (const Target &t : kTargets) {
        SCOPED_TRACE(t.label);
        FakeHost host;
        Args args;
        args.name = last_byte;
        args.version = nullptr;
        EXPECT_EQ(t.call(args), 0);
        EXPECT_EQ(diagnostics()->last_refusal(), (uint32_t)J5_REFUSED_VERSION_MISSING);
    }
    munmap(map, 2 * page);
}

/* A call that breaks two neighbouring rules gets the earlier one's reason,
   so each row pins the order of one pair of checks. */
struct Pair {
    const char *what;
    std::vector<Prep> setup;
    Args args;
    uint32_t reason;
};

/* A 32-byte version that is not a version either. */
const char kBadVersion32[] = "abcdefghijklmnopqrstuvwxyz012345";

const Pair kPairs[] = {
    {"abi, then host not bound", {HOST_UNBOUND}, {.abi = 2}, J5_REFUSED_ABI},
    {"host not bound, then delivery running", {DISPATCHING, HOST_UNBOUND}, {}, J5_REFUSED_NOT_APPLIED},
    {"delivery running, then empty name", {DISPATCHING}, {.name = ""}, J5_REFUSED_DURING_DELIVERY},
    {"empty name, then no version", {}, {.name = "", .version = nullptr}, J5_REFUSED_NAME_EMPTY},
    {"no version, then name too long", {}, {.name = kName32, .version = nullptr}, J5_REFUSED_VERSION_MISSING},
    {"name too long, then version too long", {}, {.name = kName32, .version = kVersion32}, J5_REFUSED_NAME_TOO_LONG},
    {"version too long, then not a version", {}, {.version = kBadVersion32}, J5_REFUSED_VERSION_TOO_LONG},
    {"not a version, then format 0", {}, {.version = "1a", .format = 0}, J5_REFUSED_VERSION_SYNTAX},
    {"format 0, then no callbacks", {}, {.format = 0, .writer = false, .reader = false}, J5_REFUSED_FORMAT_ZERO},
    /* No callbacks and a bad capacity cannot meet: capacity counts only
       with a writer. The next rule that can: */
    {"no callbacks, then registry full", {FULL_SLOTS}, {.writer = false, .reader = false}, J5_REFUSED_NO_CALLBACKS},
    {"capacity 0, then registry full", {FULL_SLOTS}, {.capacity = 0}, J5_REFUSED_CAPACITY},
    {"registry full, then a bad name byte", {FULL_SLOTS}, {.name = "abC"}, J5_REFUSED_REGISTRY_FULL},
    /* A taken name is made of valid bytes, so a bad byte cannot also be a
       duplicate. The next rule that can: */
    {"a bad name byte, then over the budget", {BIG_WRITER}, {.name = "abC", .capacity = kLeftAfterBig + 1},
     J5_REFUSED_NAME_CHARS},
    {"name taken, then over the budget", {NAME_TAKEN, BIG_WRITER}, {.name = "dup", .capacity = kLeftAfterBig + 1},
     J5_REFUSED_DUPLICATE},
};

TEST(Registration, EarlierRuleWinsForEachPairOfChecks) {
    for (const Target &t : kTargets) {
        for (const Pair &p : kPairs) {
            SCOPED_TRACE(std::string(t.label) + ": " + p.what);
            FakeHost host;
            for (Prep setup : p.setup) prepare(setup, t);
            EXPECT_EQ(t.call(p.args), 0);
            EXPECT_EQ(diagnostics()->last_refusal(), p.reason);
        }
    }
}

}  // namespace
