/* RP4 append and restore of a block near 1 MiB, beside plain file calls
   moving the same bytes, and the block CRC beside zlib's crc32. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/empty_registry.h"
#include "host/globals.h"
#include "host/host_map.h"
#include "rp4/append.h"
#include "rp4/restore.h"
#include "sections/block.h"
#include "tests/bench/bench_host.h"

namespace {

// Adding the 96 bytes of block and section headers gives 0xFFFA0 + 0x60 = 0x100000, the kBlock
// that the size check and the throughput figures use.
constexpr uint32_t kCapacity = 0xFFFA0; /* the largest section: a 1 MiB block */

std::vector<uint8_t> payload(kCapacity);

// Ignores the capacity it is handed and copies the whole payload, so the section has to be
// registered with at least payload.size() bytes.
uint32_t J5_CDECL big_writer(uint8_t *dest, uint32_t) {
    std::memcpy(dest, payload.data(), payload.size());
    return (uint32_t)payload.size();
}

// Length from the latest delivery, or 0 when the reader got no view; BM_Rp4Restore compares it
// with kCapacity after its loop.
uint32_t delivered_length;
void J5_CDECL big_reader(int, const section_view *view) { delivered_length = view ? view->length : 0; }

/* The host's data region and a saved 167596-byte native RP4 file. */
struct Setting : BenchHost {
    std::string path;

    // The base class comes first because it creates dir and binds the region that the lines below
    // use.
    Setting() : BenchHost("rp4bench") {
        path = dir + "/bench.rp4";
        fill_payload(payload);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, rp4_image(), RP4_BASE_SIZE) != (ssize_t)RP4_BASE_SIZE) std::abort();
        close(fd);
        // The fresh registry must be in place before the registration, since assigning it
        // afterwards would drop the section.
        rp4 = empty_registry(J5_FILE_RP4);
        if (!J5RP4_Register(1, "bench", "1", 1, kCapacity, big_writer, big_reader)) std::abort();
        // rp4_before_restore takes no path argument; the file name is left in the host's region
        // instead.
        std::strcpy((char *)region.data() + HOST_RESTORE_PATH, path.c_str());
    }
    // Runs before the base destructor, whose rmdir succeeds only on an empty folder.
    ~Setting() { unlink(path.c_str()); }
    // Drops whatever an earlier run left behind the native base, so each append or write starts
    // from the same file length.
    void cut_to_native() const {
        if (truncate(path.c_str(), RP4_BASE_SIZE) != 0) std::abort();
    }
    uint64_t size() const {
        int fd = open(path.c_str(), O_RDONLY);
        off_t end = lseek(fd, 0, SEEK_END);
        close(fd);
        return (uint64_t)end;
    }
};

// Built on the first call and then shared, so setup stays outside the timed loops and the CRC
// benchmarks create no files.
Setting &setting() {
    static Setting s;
    return s;
}

constexpr uint32_t kBlock = 0x100000;

void BM_Rp4Append(benchmark::State &state) {
    Setting &s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        s.cut_to_native();
        state.ResumeTiming();
        append_block(s.path.c_str());
    }
    // The last iteration is not cut back, so its block is still there: 167596 + 1048576 = 1216172
    // bytes.
    if (s.size() != RP4_BASE_SIZE + kBlock) state.SkipWithError("no block appended");
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* The same bytes written behind the same file, flushed, with no probing. */
void BM_PlainWrite(benchmark::State &state) {
    Setting &s = setting();
    std::vector<uint8_t> block(kBlock, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        s.cut_to_native();
        state.ResumeTiming();
        int fd = open(s.path.c_str(), O_RDWR);
        // A new descriptor starts at offset 0, where the write would overwrite the native base.
        lseek(fd, RP4_BASE_SIZE, SEEK_SET);
        if (write(fd, block.data(), block.size()) != (ssize_t)block.size()) state.SkipWithError("write");
        // Without the flush the loop would mostly time a copy into the page cache.
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

void BM_Rp4Restore(benchmark::State &state) {
    Setting &s = setting();
    s.cut_to_native();
    // One append before the loop supplies the block, so only the restore is timed.
    append_block(s.path.c_str());
    for (auto _ : state) {
        rp4_before_restore();
    }
    if (delivered_length != kCapacity) state.SkipWithError("block not delivered");
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* Reading the same bytes from behind the native end into a fresh buffer. */
void BM_PlainRead(benchmark::State &state) {
    Setting &s = setting();
    s.cut_to_native();
    append_block(s.path.c_str());
    for (auto _ : state) {
        // Allocating and zeroing the buffer is part of the measured time.
        std::vector<uint8_t> block(kBlock);
        int fd = open(s.path.c_str(), O_RDONLY);
        lseek(fd, RP4_BASE_SIZE, SEEK_SET);
        if (read(fd, block.data(), block.size()) != (ssize_t)block.size()) state.SkipWithError("read");
        close(fd);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

void BM_MetaCrc(benchmark::State &state) {
    std::vector<uint8_t> data(kBlock);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 29);
    uint32_t crc = 0;
    for (auto _ : state) benchmark::DoNotOptimize(crc = rp4_meta_crc(data.data(), kBlock));
    // Starting zlib at 0 gives the standard CRC-32 of the data, so a fast but wrong rp4_meta_crc
    // is reported as an error.
    if (crc != (uint32_t)crc32(0, data.data(), kBlock)) state.SkipWithError("CRC differs from zlib");
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

void BM_ZlibCrc32(benchmark::State &state) {
    std::vector<uint8_t> data(kBlock);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 29);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), kBlock));
    state.SetBytesProcessed((int64_t)state.iterations() * kBlock);
}

/* What the append pays to hand its writer zeroed space: the largest
   capacity cleared, as make_block does before the call. */
void BM_ClearCapacity(benchmark::State &state) {
    std::vector<uint8_t> data(kBlock, 0xA5);
    uint8_t *capacity = data.data() + META_HEADER_SIZE + SECTION_HEADER_SIZE;
    // Lets the pointer escape, so that ClobberMemory in the loop makes the compiler carry out
    // every memset.
    benchmark::DoNotOptimize(capacity);
    for (auto _ : state) {
        // Starts 96 bytes into the buffer, so the cleared length may be at most 0x100000 - 96 =
        // 0xFFFA0.
        std::memset(capacity, 0, J5_SECTION_CAPACITY_MAX);
        benchmark::DoNotOptimize(capacity);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * J5_SECTION_CAPACITY_MAX);
}

// Each benchmark that uses the file cuts it back first, so any subset can run in any order.
BENCHMARK(BM_Rp4Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rp4Restore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearCapacity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
