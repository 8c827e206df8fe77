// long play's judgement of the process's memory and handles
// (programs/kit/scenarios/process_trend.cpp) over made-up rounds: what it
// must catch, and what it must let pass, each at the edge of its threshold.
#include "programs/kit/scenarios/process_trend.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Feeds made-up samples to ProcessTrend and checks the failures and notes it gives back. judged
// turns two functions of the round number into samples, adds them in order and then asks for one
// judgement. The threshold tests vary one measure and hold the other flat, so a failure points at
// the measure that grew. The last test reads the notes instead.
const uint64_t MIB = 1 << 20, KIB = 1 << 10;

/* rounds samples, round r (from 0) holding memory(r) and handles(r). */
std::vector<std::string> judged(uint32_t rounds, std::function<uint64_t(uint32_t)> memory,
                                std::function<uint32_t(uint32_t)> handles, std::vector<std::string> *notes = nullptr) {
    ProcessTrend trend;
    for (uint32_t r = 0; r < rounds; ++r) {
        ProcessSample s;
        // A sample without this flag counts as not measured, as the default ProcessSample in the
        // last test shows.
        s.known = true;
        s.private_bytes = memory(r);
        s.handle_probe = handles(r);
        // With this at 0 in each round, a handle failure can come from handle_probe alone.
        s.handles = 0; /* as Wine gives it */
        trend.add(s);
    }
    std::vector<std::string> failures, ignored;
    trend.judge(notes ? notes : &ignored, &failures);
    return failures;
}

uint64_t flat(uint32_t) { return 7 * MIB; }
uint32_t steady(uint32_t) { return 34; }

// The first quarter of the rounds is left out: 43 rounds drop 43 / 4 = 10, so r runs from 10 to
// 42, 32 steps of 128 KiB or exactly 4 MiB, which fails. 42 rounds leave 31 steps, 3.875 MiB,
// which passes. The rate counts too: 127 KiB a round adds over 18 MiB in 200 rounds and still
// passes.
TEST(ProcessTrend, MemoryThatGrowsSteadilyFailsAtItsThresholdsAndNotBelow) {
    struct Row {
        const char *what;
        uint32_t rounds;
        std::function<uint64_t(uint32_t)> memory;
        bool fails;
    } const rows[] = {
        {"1 MiB a round", 24, [](uint32_t r) { return 7 * MIB + r * MIB; }, true},
        {"128 KiB a round over 32 judged rounds: 4 MiB", 43, [](uint32_t r) { return 7 * MIB + r * 128 * KIB; }, true},
        {"127 KiB a round: under the rate", 200, [](uint32_t r) { return 7 * MIB + r * 127 * KIB; }, false},
        {"128 KiB a round over 31 judged rounds: under 4 MiB", 42, [](uint32_t r) { return 7 * MIB + r * 128 * KIB; }, false},
        {"flat", 100, flat, false},
        {"the kit's own record: 34 KiB a round", 100, [](uint32_t r) { return 15 * MIB + r * 34 * KIB; }, false},
        {"one jump of 64 MiB, then flat", 100, [](uint32_t r) { return r < 60 ? 7 * MIB : 71 * MIB; }, false},
        {"growth in the first quarter only", 100, [](uint32_t r) { return r < 25 ? 7 * MIB + r * MIB : 32 * MIB; }, false},
        {"fewer than 8 rounds", 7, [](uint32_t r) { return 7 * MIB + r * 16 * MIB; }, false},
        {"shrinking", 100, [](uint32_t r) { return 200 * MIB - r * MIB; }, false},
    };
    for (const Row &row : rows) {
        std::vector<std::string> failures = judged(row.rounds, row.memory, steady);
        EXPECT_EQ(failures.size(), row.fails ? 1u : 0u) << row.what;
        // EXPECT_EQ does not stop the test, so the empty check keeps failures[0] from being read
        // when nothing failed.
        if (row.fails && !failures.empty())
            EXPECT_EQ(failures[0].rfind("the process's private bytes grew steadily, by ", 0), 0u) << failures[0];
    }
}

// In 43 rounds 34 + r / 2 goes from 39 at r = 10 to 55 at r = 42, the 16 handles that fail. 21
// rounds drop 5 and leave 15 steps, one handle short.
TEST(ProcessTrend, HandlesThatGrowSteadilyFailAtTheirThresholdsAndNotBelow) {
    struct Row {
        const char *what;
        uint32_t rounds;
        std::function<uint32_t(uint32_t)> handles;
        bool fails;
    } const rows[] = {
        {"one a round", 24, [](uint32_t r) { return 34 + r; }, true},
        {"one every other round, 16 over 32 judged rounds", 43, [](uint32_t r) { return 34 + r / 2; }, true},
        {"one every third round", 200, [](uint32_t r) { return 34 + r / 3; }, false},
        {"one a round, 15 judged rounds", 21, [](uint32_t r) { return 34 + r; }, false},
        {"a jump of 100", 100, [](uint32_t r) { return r < 60 ? 34u : 134u; }, false},
        {"steady", 100, steady, false},
    };
    for (const Row &row : rows) {
        std::vector<std::string> failures = judged(row.rounds, flat, row.handles);
        EXPECT_EQ(failures.size(), row.fails ? 1u : 0u) << row.what;
        if (row.fails && !failures.empty())
            EXPECT_EQ(failures[0].rfind("the process's handles grew steadily (the numbers of new handles), by ", 0), 0u)
                << failures[0];
    }
}

TEST(ProcessTrend, SaysWhatItMeasuredAndWhenItCannotJudge) {
    std::vector<std::string> notes;
    // 24 rounds drop 6, so the first judged sample is r = 6, which the note, counting from 1,
    // calls round 7.
    judged(24, flat, steady, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "process: 7.0 MiB private bytes, 0 handles, new handles numbered up to 34 after round 7; 7.0 MiB, 0 "
                        "and 34 after round 24");
    notes.clear();
    judged(3, flat, steady, &notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("3 round(s), fewer than 8: no trend judged"), std::string::npos) << notes[0];

    ProcessTrend unknown;
    unknown.add(ProcessSample{});
    std::vector<std::string> failures;
    notes.clear();
    unknown.judge(&notes, &failures);
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "the process's memory and handles could not be measured: no trend judged");
}

}  // namespace
