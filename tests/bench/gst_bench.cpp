/* GST save and load with a block near 1 MiB behind the largest native part
   (14400 records), beside plain file calls moving the same bytes, and the
   probe of a file without a block. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/empty_registry.h"
#include "host/globals.h"
#include "gst/capture.h"
#include "gst/gst_layout.h"
#include "gst/load.h"
#include "host/host_map.h"
#include "sections/block.h"

namespace {

constexpr uint32_t kCapacity = 0xFFFA0; /* the largest section: a 1 MiB block */
constexpr uint32_t kBlock = 0x100000;
constexpr uint32_t kNative = GST_MAX_NATIVE;

std::vector<uint8_t> payload(kCapacity);

uint32_t J5_CDECL big_writer(uint8_t *dest, uint32_t) {
    std::memcpy(dest, payload.data(), payload.size());
    return (uint32_t)payload.size();
}

uint32_t delivered;
int J5_CDECL big_reader(int, const section_view *view, void *, void *, int) {
    delivered = view ? view->length : 0;
    return 1;
}

void J5_CDECL quiet_log(const char *, ...) {}

void write_all(const std::string &path, const uint8_t *data, size_t n) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data, n) != (ssize_t)n) std::abort();
    close(fd);
}

/* The host's region holding a native GST image, that image on disk, and the
   same image with a block behind it. */
struct Setting {
    std::vector<uint8_t> region = std::vector<uint8_t>(HOST_REGION_SIZE, 0);
    std::string dir, saved, loaded, plain;

    Setting() {
        std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/gstbench-XXXXXX";
        dir = mkdtemp(pattern.data());
        saved = dir + "/saved.gst";
        loaded = dir + "/loaded.gst";
        plain = dir + "/plain.gst";
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = (uint8_t)(i * 131 + (i >> 9));

        uint8_t *image = region.data() + HOST_GST_IMAGE;
        for (uint32_t i = 0; i < kNative; ++i) image[i] = (uint8_t)(i * 7);
        rp4_put32(image, GST_HEADER_SIZE);
        rp4_put32(image + GST_EXTRA_WORD_OFFSET, 3);
        rp4_put32(image + GST_COUNT_OFFSET, GST_MAX_RECORDS);
        write_all(plain, image, kNative);

        j5_apply_ctx ctx{};
        ctx.abi = 2;
        ctx.base = (uintptr_t)region.data();
        ctx.log = quiet_log;
        j5_bind_host(&ctx);
        gst = empty_registry(J5_FILE_GST);
        if (!J5GST_RegisterMetadata(1, "bench", "1", 1, kCapacity, big_writer, big_reader)) std::abort();
        capture_gst();
        if (gst_snapshot_size != kBlock) std::abort();
        std::vector<uint8_t> file(image, image + kNative);
        file.insert(file.end(), gst_snapshot, gst_snapshot + gst_snapshot_size);
        write_all(loaded, file.data(), file.size());
    }
    ~Setting() {
        unlink(saved.c_str());
        unlink(loaded.c_str());
        unlink(plain.c_str());
        rmdir(dir.c_str());
    }
    void host_saved() const { write_all(saved, region.data() + HOST_GST_IMAGE, kNative); }
    off_t size_of(const std::string &path) const {
        int fd = open(path.c_str(), O_RDONLY);
        off_t end = lseek(fd, 0, SEEK_END);
        close(fd);
        return end;
    }
};

Setting &setting() {
    static Setting s;
    return s;
}

void BM_GstCapture(benchmark::State &state) {
    setting();
    for (auto _ : state) capture_gst();
    if (gst_snapshot_size != kBlock) state.SkipWithError("no block captured");
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* The check against the host image and the append, flushed. */
void BM_GstAppend(benchmark::State &state) {
    Setting &s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        s.host_saved();
        state.ResumeTiming();
        gst_after_native_write(s.saved.c_str(), kNative, kNative);
    }
    if (s.size_of(s.saved) != (off_t)(kNative + kBlock)) state.SkipWithError("no block appended");
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* The same block written behind the same file and flushed, without the check. */
void BM_PlainAppend(benchmark::State &state) {
    Setting &s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        s.host_saved();
        state.ResumeTiming();
        int fd = open(s.saved.c_str(), O_RDWR);
        lseek(fd, kNative, SEEK_SET);
        if (write(fd, payload.data(), kBlock - 96) != (ssize_t)(kBlock - 96)) state.SkipWithError("write");
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* Probe, copy to the host's buffer and commit: one whole load. */
void BM_GstLoad(benchmark::State &state) {
    Setting &s = setting();
    std::vector<uint8_t> dest(kNative);
    for (auto _ : state) {
        if (gst_probe_native(s.loaded.c_str()) != (int32_t)kNative) state.SkipWithError("probe");
        gst_copy_native(dest.data());
        gst_commit_native();
    }
    if (delivered != kCapacity) state.SkipWithError("block not delivered");
    state.SetBytesProcessed((int64_t)state.iterations() * (kNative + kBlock));
}

/* Reading the same file whole into a fresh buffer. */
void BM_PlainLoad(benchmark::State &state) {
    Setting &s = setting();
    for (auto _ : state) {
        std::vector<uint8_t> file(kNative + kBlock);
        int fd = open(s.loaded.c_str(), O_RDONLY);
        if (read(fd, file.data(), file.size()) != (ssize_t)file.size()) state.SkipWithError("read");
        close(fd);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (kNative + kBlock));
}

/* A file without a block: the count and the magic are all the probe reads. */
void BM_GstProbeWithoutBlock(benchmark::State &state) {
    Setting &s = setting();
    for (auto _ : state)
        if (gst_probe_native(s.plain.c_str()) != 0) state.SkipWithError("probe found a block");
}

BENCHMARK(BM_GstCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GstProbeWithoutBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
