/* trailmark-host's word on a capacity against its largest write: a
   warning once the capacity is CAPACITY_FAR_FACTOR times the largest
   write and CAPACITY_FAR_BYTES more, on both edges of each; and the line
   of every section's largest write. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/kit/scenarios/capacity_use.h"

namespace {

// The kind is fixed, which is why the expected texts below all say "rp4" before the section's
// name.
WriterCall call(const char *section, uint32_t capacity, uint32_t written) {
    WriterCall w;
    w.kind = "rp4";
    w.section = section;
    w.capacity = capacity;
    w.written = written;
    return w;
}

TEST(HostCapacityUse, WarnsOnlyFarAboveTheLargestWrite) {
    const uint32_t far = CAPACITY_FAR_BYTES, factor = CAPACITY_FAR_FACTOR;
    // Both limits must be reached for a warning. Edge cases are computed from the header's
    // constants, so they follow a change there: with 10000 written, a capacity of 10000 * factor
    // warns and one byte less does not. In the overflow case 0xFFFFF exceeds the capacity 0xFFF60;
    // counted as a write it would hide the warning that 16 bytes earn.
    struct {
        const char *label;
        std::vector<uint32_t> written;
        uint32_t capacity;
        bool warns;
    } cases[] = {
        {"nearly the whole block for 16 bytes", {16}, 0xFFF60, true},
        {"exactly the factor, the bytes well above", {10000}, 10000 * factor, true},
        {"one byte short of the factor", {10000}, 10000 * factor - 1, false},
        {"exactly the bytes, the factor well above", {8192}, 8192 + far, true},
        {"one byte short of the bytes", {8192}, 8192 + far - 1, false},
        {"the largest of several writes counts", {16, 40000, 3}, 300000, false},
        {"a small capacity, far in ratio only", {1}, 4096, false},
        {"a writer that never wrote: named by the round trips instead", {0, 0}, 0xFFF60, false},
        {"an overflow is not a write", {16, 0xFFFFF}, 0xFFF60, true},
    };
    for (auto &c : cases) {
        Scenario s;
        // Every write goes to the same section, so several writes must still give a single
        // warning.
        for (uint32_t w : c.written) s.writes.push_back(call("big.cache", c.capacity, w));
        std::vector<std::string> warnings;
        capacity_use(s, &warnings);
        EXPECT_EQ(c.warns, warnings.size() == 1) << c.label;
        // EXPECT_EQ does not stop the test, so the empty check guards warnings[0]; a find result
        // of 0 means the message starts with this text.
        if (c.warns && !warnings.empty())
            EXPECT_EQ(0u, warnings[0].find("rp4 big.cache writer's capacity of " + std::to_string(c.capacity) + " bytes"))
                << c.label << ": " << warnings[0];
    }
}

TEST(HostCapacityUse, NamesEachSectionsLargestWrite) {
    Scenario s;
    // a.notes is called twice and must appear once, with 20 rather than 16; c.none wrote nothing
    // yet is still listed.
    s.writes = {call("a.notes", 64, 16), call("b.state", 8, 8), call("a.notes", 64, 20), call("c.none", 32, 0)};
    std::vector<std::string> warnings;
    EXPECT_EQ("largest write against capacity: rp4 a.notes 20 of 64, rp4 b.state 8 of 8, rp4 c.none 0 of 32 bytes",
              capacity_use(s, &warnings));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ("", capacity_use(Scenario{}, &warnings));
}

}  // namespace
