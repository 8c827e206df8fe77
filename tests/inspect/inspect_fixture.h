/* What the tool's reading and command tests share: two sections as the
   plugin writes them, and a fixture that clears injected faults. */
#ifndef TRAILMARK_TESTS_TOOLS_INSPECT_FIXTURE_H
#define TRAILMARK_TESTS_TOOLS_INSPECT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>

#include "posix/faults.h"
#include "tests/inspect/inspect_files.h"

inline const std::vector<inspect_files::Section> kTwo = {
    {"notes", "1.0", 1, rp4t::pattern(64, 1)}, {"ghost.lap-times", "2.3.4", 7, rp4t::pattern(1000, 2)}};

inline Bytes prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + (long)n); }

/* A 200,000-byte section that, saved behind a GST native part of 6312
   bytes, puts "J5RPMETA" at file offset 167596: where the RP4 reading of
   the same bytes (trailing word 0 at 6308) finds its native end. */
inline inspect_files::Section magic_at_167596() {
    Bytes data = rp4t::pattern(200000, 8);
    std::memcpy(&data[167596 - 6312 - 24 - 72], "J5RPMETA", 8);
    return {"big", "1", 3, data};
}

class Inspect : public ::testing::Test {
protected:
    TempDir dir;
    void TearDown() override { k32_reset_faults(); }
};

#endif
