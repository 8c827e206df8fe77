/* Cost by block size, from the smallest block (97 bytes) to the largest
   (1 MiB): RP4 append and restore, GST probe and the block CRC, each beside
   a reference doing the same bytes' plain work in the same run. Then
   registration and delivery with all 32 sections of a registry, beside
   copying the same names and calling the same readers directly. */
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
#include "gst/load.h"
#include "host/host_map.h"
#include "rp4/append.h"
#include "rp4/restore.h"
#include "sections/block.h"
#include "sections/dispatch.h"
#include "tests/bench/bench_host.h"

namespace {

constexpr uint32_t kFrame = META_HEADER_SIZE + SECTION_HEADER_SIZE; /* block bytes around one section */
constexpr uint32_t kGstRecords = 100;
constexpr uint32_t kGstNative = 6312 + 18 * kGstRecords;

std::vector<uint8_t> payload(META_MAX_SIZE);
uint32_t payload_length;

uint32_t J5_CDECL writer(uint8_t *dest, uint32_t) {
    std::memcpy(dest, payload.data(), payload_length);
    return payload_length;
}

uint32_t delivered;
void J5_CDECL reader(int, const section_view *view) { delivered = view ? view->length : 0; }

int write_all(const std::string &path, const uint8_t *data, size_t n) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    bool ok = write(fd, data, n) == (ssize_t)n;
    return close(fd) == 0 && ok;
}

/* The host's data region, a native RP4 file and a GST file, and one RP4
   section whose writer fills a block of the size asked for. */
struct Setting : BenchHost {
    std::string rp4_path, gst_path;
    uint32_t block_size = 0;

    Setting() : BenchHost("sizebench") {
        rp4_path = dir + "/bench.rp4";
        gst_path = dir + "/bench.gst";
        fill_payload(payload);
        std::strcpy((char *)region.data() + HOST_RESTORE_PATH, rp4_path.c_str());
    }
    ~Setting() {
        unlink(rp4_path.c_str());
        unlink(gst_path.c_str());
    }

    /* One section, so that a saved block is exactly `size` bytes. */
    void use_block_size(uint32_t size) {
        block_size = size;
        payload_length = size - kFrame;
        rp4 = empty_registry(J5_FILE_RP4);
        gst = empty_registry(J5_FILE_GST);
        if (!J5RP4_Register(1, "bench", "1", 1, payload_length, writer, reader)) std::abort();
    }
    void cut_to_native() const {
        if (!write_all(rp4_path, region.data() + HOST_RP4_IMAGE, RP4_BASE_SIZE)) std::abort();
    }
    /* A GST file of kGstRecords records followed by a block of the size. */
    void write_gst() const {
        std::vector<uint8_t> file(kGstNative + block_size);
        for (size_t i = 0; i < kGstNative; ++i) file[i] = (uint8_t)(i * 13);
        rp4_put32(file.data(), GST_HEADER_SIZE);
        rp4_put32(file.data() + 4416, 0);
        rp4_put32(file.data() + 6308, kGstRecords);
        if (make_block(&rp4, file.data() + kGstNative) != block_size) std::abort();
        if (!write_all(gst_path, file.data(), file.size())) std::abort();
    }
};

Setting &setting() {
    static Setting s;
    return s;
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int size : {97, 1024, 16384, 131072, 1048576}) b->Arg(size);
}

void BM_Append(benchmark::State &state) {
    Setting &s = setting();
    s.use_block_size((uint32_t)state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        s.cut_to_native();
        state.ResumeTiming();
        append_block(s.rp4_path.c_str());
    }
    s.cut_to_native();
    append_block(s.rp4_path.c_str());
    rp4_before_restore();
    if (delivered != payload_length) state.SkipWithError("no block appended");
    state.SetBytesProcessed((int64_t)state.iterations() * s.block_size);
}

/* Reference: the same bytes written behind the same base, flushed. */
void BM_PlainWrite(benchmark::State &state) {
    Setting &s = setting();
    uint32_t size = (uint32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        s.cut_to_native();
        state.ResumeTiming();
        int fd = open(s.rp4_path.c_str(), O_RDWR);
        lseek(fd, RP4_BASE_SIZE, SEEK_SET);
        if (write(fd, payload.data(), size) != (ssize_t)size) state.SkipWithError("write");
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
}

void BM_Restore(benchmark::State &state) {
    Setting &s = setting();
    s.use_block_size((uint32_t)state.range(0));
    s.cut_to_native();
    append_block(s.rp4_path.c_str());
    delivered = 0;
    for (auto _ : state) rp4_before_restore();
    if (delivered != payload_length) state.SkipWithError("block not delivered");
    state.SetBytesProcessed((int64_t)state.iterations() * s.block_size);
}

/* Reference: the same bytes read from behind the native end into a fresh
   buffer. */
void BM_PlainRead(benchmark::State &state) {
    Setting &s = setting();
    s.use_block_size((uint32_t)state.range(0));
    s.cut_to_native();
    append_block(s.rp4_path.c_str());
    for (auto _ : state) {
        std::vector<uint8_t> block(s.block_size);
        int fd = open(s.rp4_path.c_str(), O_RDONLY);
        lseek(fd, RP4_BASE_SIZE, SEEK_SET);
        if (read(fd, block.data(), block.size()) != (ssize_t)block.size()) state.SkipWithError("read");
        close(fd);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * s.block_size);
}

/* The GST size query of a file with a block: probe, read the whole file,
   check and deliver the block; then the buffered copy is dropped. */
void BM_GstProbe(benchmark::State &state) {
    Setting &s = setting();
    s.use_block_size((uint32_t)state.range(0));
    s.write_gst();
    int32_t answer = 0;
    for (auto _ : state) {
        answer = gst_probe_native(s.gst_path.c_str());
        discard_native_gst();
    }
    if (answer != (int32_t)kGstNative) state.SkipWithError("probe did not accept the block");
    state.SetBytesProcessed((int64_t)state.iterations() * s.block_size);
}

/* Reference: the whole GST file read into a fresh buffer. */
void BM_PlainReadGst(benchmark::State &state) {
    Setting &s = setting();
    s.use_block_size((uint32_t)state.range(0));
    s.write_gst();
    for (auto _ : state) {
        std::vector<uint8_t> file(kGstNative + s.block_size);
        int fd = open(s.gst_path.c_str(), O_RDONLY);
        if (read(fd, file.data(), file.size()) != (ssize_t)file.size()) state.SkipWithError("read");
        close(fd);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * s.block_size);
}

void BM_Crc(benchmark::State &state) {
    uint32_t n = (uint32_t)state.range(0);
    uint32_t crc = 0;
    for (auto _ : state) benchmark::DoNotOptimize(crc = rp4_meta_crc(payload.data(), n));
    if (crc != (uint32_t)crc32(0, payload.data(), n)) state.SkipWithError("CRC differs from zlib");
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

void BM_ZlibCrc(benchmark::State &state) {
    uint32_t n = (uint32_t)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, payload.data(), n));
    state.SetBytesProcessed((int64_t)state.iterations() * n);
}

/* ---- 32 sections ---- */

char names[SECTION_SLOTS][SECTION_FIELD];
const char kVersion[] = "1.2.3";

void make_names() {
    for (uint32_t i = 0; i < SECTION_SLOTS; ++i) std::snprintf(names[i], SECTION_FIELD, "bench.section-%02u", i);
}

void BM_Register32(benchmark::State &state) {
    setting();
    make_names();
    for (auto _ : state) {
        rp4 = empty_registry(J5_FILE_RP4);
        for (uint32_t i = 0; i < SECTION_SLOTS; ++i)
            if (!J5RP4_Register(1, names[i], kVersion, i + 1, 16, writer, reader)) state.SkipWithError("refused");
    }
}

/* Reference: the same names and versions copied into a table of the same
   shape, with nothing checked. */
void BM_CopyNames32(benchmark::State &state) {
    make_names();
    static section_registry table;
    for (auto _ : state) {
        table = section_registry{};
        for (uint32_t i = 0; i < SECTION_SLOTS; ++i) {
            std::memcpy(table.slots[i].name, names[i], std::strlen(names[i]) + 1);
            std::memcpy(table.slots[i].version, kVersion, sizeof kVersion);
            table.slots[i].reader_rp4 = reader;
        }
        table.count = SECTION_SLOTS;
        benchmark::DoNotOptimize(&table);
    }
}

/* Registered readers in reverse block order, so each one searches. */
parsed_section parsed[SECTION_SLOTS];
uint8_t data[SECTION_SLOTS][16];

void prepare_dispatch() {
    setting();
    make_names();
    rp4 = empty_registry(J5_FILE_RP4);
    for (uint32_t i = 0; i < SECTION_SLOTS; ++i) {
        uint32_t j = SECTION_SLOTS - 1 - i;
        if (!J5RP4_Register(1, names[j], kVersion, j + 1, 16, nullptr, reader)) std::abort();
        parsed[i] = {names[i], kVersion, i + 1, 16, data[i]};
    }
}

void BM_Dispatch32(benchmark::State &state) {
    prepare_dispatch();
    for (auto _ : state) dispatch(&rp4, STATUS_ABSENT, parsed, SECTION_SLOTS, nullptr, nullptr, 1);
}

/* Reference: the same 32 readers called directly with views built ahead. */
void BM_CallReaders32(benchmark::State &state) {
    prepare_dispatch();
    section_view views[SECTION_SLOTS];
    for (uint32_t i = 0; i < SECTION_SLOTS; ++i)
        views[i] = {parsed[i].version, parsed[i].format, parsed[i].data, parsed[i].length};
    rp4_reader volatile call = reader;
    for (auto _ : state)
        for (uint32_t i = 0; i < SECTION_SLOTS; ++i) call(STATUS_PRESENT, &views[i]);
}

BENCHMARK(BM_Append)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWrite)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Restore)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GstProbe)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReadGst)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crc)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCrc)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Register32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyNames32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallReaders32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
