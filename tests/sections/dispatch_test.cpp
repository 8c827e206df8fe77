/*
 * Runs dispatch() on both registries and checks which readers are called, in what order and with
 * which status and view. Numbered readers append a Call to one shared list and GST readers answer
 * from gst_results, so a test registers sections, dispatches, then reads the list. Side hides
 * which registration function is used, so one test body can loop over both. This state is global,
 * so a loop that registers the same names again first makes a new FakeHost and calls reset().
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "sections/block.h"
#include "sections/dispatch.h"
#include "sections/registry.h"
#include "tests/sections/block_builder.h"
#include "tests/sections/writer_plan.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"

namespace {

/* What one reader call received. */
struct Call {
    // The template index of the reader, 0 to 31, or 99 for the one written by hand.
    int reader;
    bool gst;
    int status;
    const section_view *view;
    std::string version;
    uint32_t format = 0;
    const uint8_t *data = nullptr;
    Bytes bytes;
    void *native = nullptr, *tail = nullptr;
    // Stays -1 for RP4 readers, which receive no commit argument.
    int commit = -1;
    // The global flag as it stood while the reader ran, not when the test looks at it.
    int dispatching_then;
};

std::vector<Call> &calls() {
    static std::vector<Call> c;
    return c;
}
// GST answers by reader index; reset() sets all to 1, so a test changes only the ones it wants to
// fail.
std::array<int, 32> gst_results;
bool register_inside = false;
std::vector<int> inside_results;

// Tries both registries, since delivery on one side must close the other too. The results go in as
// a pair, RP4 first, and pile up over repeated calls.
void try_to_register() {
    inside_results.push_back(J5RP4_Register(1, "late", "1", 1, 4, writers()[31], nullptr));
    inside_results.push_back(J5GST_RegisterMetadata(1, "late", "1", 1, 4, writers()[31], nullptr));
}

Call record(int reader, bool is_gst, int status, const section_view *view) {
    Call c{reader, is_gst, status, view, {}, 0, nullptr, {}, nullptr, nullptr, -1, dispatching};
    if (view) {
        // Copied now: the view is valid only during the call.
        c.version = view->version;
        c.format = view->format;
        c.data = view->data;
        c.bytes.assign(view->data, view->data + view->length);
    }
    if (register_inside) try_to_register();
    return c;
}

// A reader gets no user pointer that could tell it who it is, so the index is built into the
// function: each registration needs an instance of its own.
template <int I>
void J5_CDECL rp4_reader_n(int status, const section_view *view) {
    calls().push_back(record(I, false, status, view));
}

template <int I>
int J5_CDECL gst_reader_n(int status, const section_view *view, void *native, void *tail, int commit) {
    Call c = record(I, true, status, view);
    c.native = native;
    c.tail = tail;
    c.commit = commit;
    calls().push_back(c);
    return gst_results[I];
}

// Expands the index pack into function addresses: indices 0, 1, 2 would give a three-element array
// whose entry i points at reader i.
template <size_t... I>
std::array<rp4_reader, sizeof...(I)> rp4_table(std::index_sequence<I...>) {
    return {&rp4_reader_n<(int)I>...};
}
template <size_t... I>
std::array<gst_reader, sizeof...(I)> gst_table(std::index_sequence<I...>) {
    return {&gst_reader_n<(int)I>...};
}
const std::array<rp4_reader, 32> kRp4Readers = rp4_table(std::make_index_sequence<32>{});
const std::array<gst_reader, 32> kGstReaders = gst_table(std::make_index_sequence<32>{});

struct Side {
    const char *label;
    section_registry *registry;
    bool rp4_side;

    /* reader < 0: writer only. */
    void add(const char *name, int reader, section_writer writer = nullptr, uint32_t capacity = 0) const {
        // ABI, version and format are fixed at 1, so tests that need other values in a view take
        // them from a hand-made block. Without a writer the capacity stays 0.
        int ok = rp4_side ? J5RP4_Register(1, name, "1", 1, capacity, writer,
                                           reader < 0 ? nullptr : kRp4Readers[reader])
                          : J5GST_RegisterMetadata(1, name, "1", 1, capacity, writer,
                                                   reader < 0 ? nullptr : kGstReaders[reader]);
        // A failed ASSERT returns from add() alone; the calling test carries on.
        ASSERT_EQ(ok, 1) << name;
    }
};
const Side kSides[] = {{"rp4", &rp4, true}, {"gst", &gst, false}};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Leaves the registries and the dispatching flag as they are; it covers only what the readers
    // and writer plans use.
    static void reset() {
        calls().clear();
        gst_results.fill(1);
        register_inside = false;
        inside_results.clear();
        clear_plans();
    }
    FakeHost host;
    /* Stand-ins for the GST data pointers; only their identity matters. */
    char native_area[8], tail_area[8];
};

TEST_F(Dispatch, EveryReaderOnceInRegistrationOrder) {
    // The block lists zulu first and a section nobody registered.
    Bytes block = hand_block({hand_section("zulu", "3.1", 30, {1, 2, 3}),
                              hand_section("nobody", "1", 5, {9}),
                              hand_section("xray", "0.9", 10, {7, 7})});
    for (const Side &s : kSides) {
        for (int caller_status : {STATUS_ABSENT, STATUS_INVALID}) {
            SCOPED_TRACE(std::string(s.label) + " status " + std::to_string(caller_status));
            FakeHost fresh;
            reset();
            s.add("xray", 0);
            s.add("yankee", 1);
            s.add("writer.only", -1, writers()[0], 8);
            s.add("zulu", 2, writers()[1], 8);
            auto data = exact_copy(block);
            parsed_section parsed[32];
            // The count includes the section nobody registered: parsing does not consult a
            // registry, so matching names is left to dispatch().
            ASSERT_EQ(parse_block(data.get(), (uint32_t)block.size(), parsed), 3u);

            int result = dispatch(s.registry, caller_status, parsed, 3, native_area, tail_area, 1);

            EXPECT_EQ(result, 1);
            EXPECT_EQ(dispatching, 0);
            // Four registrations give three calls: writer.only has no reader, and the block's
            // section nobody has no registration to go to.
            ASSERT_EQ(calls().size(), 3u);
            const Call &x = calls()[0], &y = calls()[1], &z = calls()[2];
            EXPECT_EQ(x.reader, 0);
            EXPECT_EQ(x.status, STATUS_PRESENT);
            EXPECT_EQ(x.version, "0.9");
            EXPECT_EQ(x.format, 10u);
            EXPECT_EQ(x.bytes, (Bytes{7, 7}));
            // Compares addresses: the view points at the parsed section's own bytes, not at a
            // copy. xray is third in the block, hence index 2, though its reader is called first.
            EXPECT_EQ(x.data, parsed[2].data);
            EXPECT_EQ(y.reader, 1);
            // yankee has no section in the block, so it gets the caller's status unchanged, while
            // the other two see STATUS_PRESENT whatever the caller passed.
            EXPECT_EQ(y.status, caller_status);
            EXPECT_EQ(y.view, nullptr);
            EXPECT_EQ(z.reader, 2);
            EXPECT_EQ(z.status, STATUS_PRESENT);
            EXPECT_EQ(z.version, "3.1");
            EXPECT_EQ(z.format, 30u);
            EXPECT_EQ(z.bytes, (Bytes{1, 2, 3}));
            for (const Call &c : calls()) {
                EXPECT_EQ(c.gst, !s.rp4_side);
                // The test never raises the flag here, so dispatch() must do it itself, and the
                // check above shows it lowered again on return.
                EXPECT_EQ(c.dispatching_then, 1);
                if (c.gst) {
                    EXPECT_EQ(c.native, native_area);
                    EXPECT_EQ(c.tail, tail_area);
                    EXPECT_EQ(c.commit, 1);
                }
            }
            // Dispatch calls readers only.
            EXPECT_EQ(plans()[0].calls, 0);
            EXPECT_EQ(plans()[1].calls, 0);
        }
    }
}

TEST_F(Dispatch, NoSectionsGivesEveryReaderTheCallersStatus) {
    struct Case {
        const Side *side;
        int status;
        int commit;
    };
    // A commit of 1 appears on the GST side only, because RP4 readers have no parameter that could
    // show it.
    const Case cases[] = {{&kSides[0], STATUS_ABSENT, 0},
                          {&kSides[0], STATUS_INVALID, 0},
                          {&kSides[1], STATUS_ABSENT, 0},
                          {&kSides[1], STATUS_ABSENT, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.side->label) + " " + std::to_string(c.status) + " " + std::to_string(c.commit));
        FakeHost fresh;
        reset();
        c.side->add("one", 0);
        c.side->add("two", 1, writers()[0], 4);
        c.side->add("three", 2);

        EXPECT_EQ(dispatch(c.side->registry, c.status, nullptr, 0, native_area, tail_area, c.commit), 1);

        ASSERT_EQ(calls().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(calls()[i].reader, i);
            EXPECT_EQ(calls()[i].status, c.status);
            EXPECT_EQ(calls()[i].view, nullptr);
            if (calls()[i].gst) EXPECT_EQ(calls()[i].commit, c.commit);
        }
        EXPECT_EQ(dispatching, 0);
    }
}

TEST_F(Dispatch, EmptyRegistryCallsNothing) {
    // Nothing is registered in either round, so both sides can share the fixture's host without a
    // fresh one.
    for (const Side &s : kSides) {
        Bytes block = hand_block({hand_section("orphan", "1", 1, {1})});
        auto data = exact_copy(block);
        parsed_section parsed[32];
        ASSERT_EQ(parse_block(data.get(), (uint32_t)block.size(), parsed), 1u);
        EXPECT_EQ(dispatch(s.registry, STATUS_ABSENT, parsed, 1, nullptr, nullptr, 0), 1) << s.label;
        EXPECT_EQ(dispatch(s.registry, STATUS_INVALID, nullptr, 0, nullptr, nullptr, 0), 1) << s.label;
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(dispatching, 0);
    }
}

TEST_F(Dispatch, GstResultIsTheAndOfAllReaders) {
    struct Case {
        std::vector<int> answers;
        int result;
    };
    const Case cases[] = {
        {{0, 1}, 0}, {{1, 0}, 0}, {{1, 1}, 1}, {{0, 0}, 0}, {{1}, 1}, {{0}, 0},
        {{1, 1, 0}, 0},
        {{5, -1}, 1},  // any non-zero is success
    };
    // Results must be exactly 0 or 1: the answers 5 and -1 give 1, where a bitwise AND would give
    // 5.
    for (const Case &c : cases) {
        FakeHost fresh;
        reset();
        for (size_t i = 0; i < c.answers.size(); ++i) {
            std::string name = "r" + std::to_string(i);
            kSides[1].add(name.c_str(), (int)i);
            gst_results[i] = c.answers[i];
        }
        // A section for the first reader only: present and absent readers fold alike.
        Bytes block = hand_block({hand_section("r0", "1", 1, {1})});
        auto data = exact_copy(block);
        parsed_section parsed[32];
        ASSERT_EQ(parse_block(data.get(), (uint32_t)block.size(), parsed), 1u);

        EXPECT_EQ(dispatch(&gst, STATUS_ABSENT, parsed, 1, nullptr, nullptr, 0), c.result);
        // A failing reader must not cut the loop short: with answers {0, 1} the second reader is
        // still called, so two calls are recorded.
        EXPECT_EQ(calls().size(), c.answers.size());
        EXPECT_EQ(dispatching, 0);
    }
}

/* An RP4 reader that leaves 0 in the result register: dispatch must not
   take it for an answer. Called through the void-returning reader type on
   purpose; under the C calling convention the value simply sits in eax. */
int J5_CDECL rp4_reader_leaving_zero(int status, const section_view *view) {
    calls().push_back(record(99, false, status, view));
    return 0;
}

TEST_F(Dispatch, Rp4ReaderResultIsIgnored) {
    ASSERT_EQ(J5RP4_Register(1, "quiet", "1", 1, 0, nullptr, reinterpret_cast<rp4_reader>(&rp4_reader_leaving_zero)), 1);
    // The same name also has a reader on the GST side. Only one call may be recorded below, so
    // dispatching RP4 must not reach it.
    ASSERT_EQ(J5GST_RegisterMetadata(1, "quiet", "1", 1, 0, nullptr, kGstReaders[0]), 1);
    EXPECT_EQ(dispatch(&rp4, STATUS_INVALID, nullptr, 0, nullptr, nullptr, 0), 1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].reader, 99);
    EXPECT_EQ(calls()[0].status, STATUS_INVALID);
}

TEST_F(Dispatch, ReadersCannotRegister) {
    for (const Side &s : kSides) {
        SCOPED_TRACE(s.label);
        FakeHost fresh;
        reset();
        s.add("reader", 0);
        // Taken after the reader is added, and of both registries, because a refused registration
        // must leave every byte as it was on either side.
        const section_registry rp4_before = rp4, gst_before = gst;
        register_inside = true;

        dispatch(s.registry, STATUS_ABSENT, nullptr, 0, nullptr, nullptr, 0);

        EXPECT_EQ(inside_results, (std::vector<int>{0, 0}));
        EXPECT_EQ(std::memcmp(&rp4, &rp4_before, sizeof rp4), 0);
        EXPECT_EQ(std::memcmp(&gst, &gst_before, sizeof gst), 0);
        // Once dispatch is over, registration is open again.
        register_inside = false;
        // The same name now succeeds, which also shows that the refused attempts did not reserve
        // it.
        try_to_register();
        // The list was not cleared: the first pair comes from inside the reader, the second from
        // the call just made.
        EXPECT_EQ(inside_results, (std::vector<int>{0, 0, 1, 1}));
    }
}

TEST_F(Dispatch, WritersCannotRegister) {
    for (const Side &s : kSides) {
        SCOPED_TRACE(s.label);
        FakeHost fresh;
        reset();
        s.add("writer", -1, writers()[0], 8);
        plans()[0].output = {1, 2};
        plans()[0].during = [](int) { try_to_register(); };
        const section_registry rp4_before = rp4, gst_before = gst;
        // make_block() is given no buffer length, so the buffer takes its size from the registry's
        // total.
        std::vector<uint8_t> out(s.registry->total);

        // As the save paths do: the flag is held around block building.
        dispatching = 1;
        uint32_t size = make_block(s.registry, out.data());
        dispatching = 0;

        EXPECT_GT(size, 0u);
        // Exactly one pair also means the writer ran once, and the size above shows that the
        // refusals did not spoil its block.
        EXPECT_EQ(inside_results, (std::vector<int>{0, 0}));
        EXPECT_EQ(std::memcmp(&rp4, &rp4_before, sizeof rp4), 0);
        EXPECT_EQ(std::memcmp(&gst, &gst_before, sizeof gst), 0);
    }
}

/* Writers' bytes reach the readers of the same names through a real block. */
TEST_F(Dispatch, WriterBytesReachTheirReaders) {
    for (const Side &s : kSides) {
        SCOPED_TRACE(s.label);
        FakeHost fresh;
        reset();
        s.add("first", 0, writers()[0], 16);
        s.add("empty", 1, writers()[1], 16);
        // The capacity equals the three bytes written below, so a writer may fill its space
        // completely.
        s.add("last", 2, writers()[2], 3);
        plans()[0].output = {'h', 'e', 'l', 'l', 'o'};
        plans()[1].output = {};
        plans()[2].output = {1, 2, 3};
        std::vector<uint8_t> out(s.registry->total);
        dispatching = 1;
        uint32_t size = make_block(s.registry, out.data());
        dispatching = 0;
        ASSERT_GT(size, 0u);
        parsed_section parsed[32];
        uint32_t n = parse_block(out.data(), size, parsed);
        // The writer with no output leaves no section behind: three writers give two sections, and
        // the reader of empty is later told STATUS_ABSENT.
        ASSERT_EQ(n, 2u);

        EXPECT_EQ(dispatch(s.registry, STATUS_ABSENT, parsed, n, nullptr, nullptr, 0), 1);

        ASSERT_EQ(calls().size(), 3u);
        EXPECT_EQ(calls()[0].status, STATUS_PRESENT);
        EXPECT_EQ(calls()[0].bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
        EXPECT_EQ(calls()[1].status, STATUS_ABSENT);
        EXPECT_EQ(calls()[2].status, STATUS_PRESENT);
        EXPECT_EQ(calls()[2].bytes, (Bytes{1, 2, 3}));
        // The version was given at registration, not by the writer, and has travelled through the
        // block to the view.
        EXPECT_EQ(calls()[2].version, "1");
    }
}

}  // namespace
