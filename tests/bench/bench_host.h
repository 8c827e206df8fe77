/* What the benchmarks share: the host's data region bound as `game`, a
   native RP4 base (mode 0, no trailing block) in HOST_RP4_IMAGE, a
   temporary folder, and a payload pattern. */
#ifndef TRAILMARK_TESTS_BENCH_HOST_H
#define TRAILMARK_TESTS_BENCH_HOST_H

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/globals.h"
#include "host/host_map.h"
#include "sections/block.h"

inline void J5_CDECL bench_quiet_log(const char *, ...) {}

struct BenchHost {
    std::vector<uint8_t> region = std::vector<uint8_t>(HOST_REGION_SIZE, 0);
    std::string dir;

    explicit BenchHost(const char *name) {
        std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/" + name + "-XXXXXX";
        dir = mkdtemp(pattern.data());
        uint8_t *image = rp4_image();
        for (uint32_t i = 0; i < RP4_BASE_SIZE; ++i) image[i] = (uint8_t)(i * 7);
        rp4_put32(image, GST_HEADER_SIZE);
        rp4_put32(image + 4080, 0);
        rp4_put32(image + 6308, 0);
        j5_apply_ctx ctx{};
        ctx.abi = 2;
        ctx.base = (uintptr_t)region.data();
        ctx.log = bench_quiet_log;
        j5_bind_host(&ctx);
    }
    ~BenchHost() { rmdir(dir.c_str()); }
    uint8_t *rp4_image() { return region.data() + HOST_RP4_IMAGE; }
};

inline void fill_payload(std::vector<uint8_t> &payload) {
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = (uint8_t)(i * 131 + (i >> 9));
}

#endif
