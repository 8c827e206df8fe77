// The older version strings reader-fuzz hands a section's reader, from the
// one its build registered.
#include "programs/kit/fuzz/older_versions.h"

#include <gtest/gtest.h>

namespace {

TEST(OlderVersions, EachEarlierMinorThenEachEarlierMajorInTheRegisteredShape) {
    struct Row {
        const char *registered;
        std::vector<std::string> older;
    } const rows[] = {
        {"1.0", {"0.0"}},
        {"2.1", {"2.0", "1.0", "0.0"}},
        {"3", {"2", "1", "0"}},
        {"1.2.5", {"1.1.0", "1.0.0", "0.0.0"}},
        {"2.0-beta", {"1.0", "0.0"}},
        {"0.3", {"0.2", "0.1", "0.0"}},
        {"0", {}},
        {"0.0", {}},
        {"beta", {}},
        {"", {}},
        {".5", {}},
        {"1.", {"0"}},
        {"12", {"11", "10", "9", "8", "7", "6", "5", "4"}},
        {"1.20", {"1.19", "1.18", "1.17", "1.16", "1.15", "1.14", "1.13", "1.12"}},
        {"1234567890.1", {}},
    };
    for (const Row &row : rows) EXPECT_EQ(older_versions(row.registered), row.older) << row.registered;
}

}  // namespace
