// trailmark_bytes.h on arbitrary bytes. The input is a program and its
// data: the first byte says how many operation bytes follow; each picks a
// read (and a size where it takes one), the rest of the input is what they
// read, in a heap block of exactly its size, so any access past it is
// reported.
//
// Every read must leave the position inside the buffer; once the reader
// has failed, every value must be zero. Each value read is written again
// with the matching writer call: when the reader did not fail, the writer
// (capacity exactly what was read) must give back exactly the bytes read.
// The same writes into a writer of a capacity taken from the input must
// never pass it, and must give 0 from j5_written once one did not fit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "trailmark_bytes.h"

namespace {

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

enum Op { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, BYTES, SKIP, RUN, STRING, OP_COUNT };

// Writes one value read into both writers.
struct Replay {
    j5_byte_writer *exact;
    j5_byte_writer *small;
    template <typename F> void put(F f) {
        f(exact);
        f(small);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size) {
    if (input_size < 2 || input_size > 65536) return 0;
    const size_t op_count = input[0] < input_size - 2 ? input[0] : input_size - 2;
    const uint8_t *ops = input + 1;
    const uint8_t small_capacity = input[1 + op_count];
    const size_t size = input_size - 2 - op_count;
    uint8_t *data = (uint8_t *)std::malloc(size ? size : 1);
    if (size) std::memcpy(data, input + 2 + op_count, size);

    uint8_t *out = (uint8_t *)std::malloc(size ? size : 1);
    uint8_t *small_out = (uint8_t *)std::malloc(small_capacity ? small_capacity : 1);
    j5_byte_reader r = j5_reader(size ? data : nullptr, (uint32_t)size);
    j5_byte_writer exact = j5_writer(out, (uint32_t)size);
    j5_byte_writer small = j5_writer(small_out, small_capacity);
    Replay replay = {&exact, &small};
    bool comparable = true;

    for (size_t i = 0; i < op_count; ++i) {
        const int was_failed = r.failed;
        const uint32_t was_pos = r.pos;
        const uint32_t n = ops[i] >> 4;  // a size for BYTES, SKIP and STRING
        bool zero = true;
        switch (ops[i] % OP_COUNT) {
        case U8: { uint8_t v = j5_get_u8(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_u8(w, v); }); break; }
        case U16: { uint16_t v = j5_get_u16(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_u16(w, v); }); break; }
        case U32: { uint32_t v = j5_get_u32(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_u32(w, v); }); break; }
        case U64: { uint64_t v = j5_get_u64(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_u64(w, v); }); break; }
        case I8: { int8_t v = j5_get_i8(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_i8(w, v); }); break; }
        case I16: { int16_t v = j5_get_i16(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_i16(w, v); }); break; }
        case I32: { int32_t v = j5_get_i32(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_i32(w, v); }); break; }
        case I64: { int64_t v = j5_get_i64(&r); zero = v == 0; replay.put([&](j5_byte_writer *w) { j5_put_i64(w, v); }); break; }
        case F32: {
            float v = j5_get_f32(&r);
            zero = v == 0.0f && !std::signbit(v);
            comparable = comparable && !std::isnan(v);
            replay.put([&](j5_byte_writer *w) { j5_put_f32(w, v); });
            break;
        }
        case F64: {
            double v = j5_get_f64(&r);
            zero = v == 0.0 && !std::signbit(v);
            comparable = comparable && !std::isnan(v);
            replay.put([&](j5_byte_writer *w) { j5_put_f64(w, v); });
            break;
        }
        case BYTES: {
            uint8_t v[15];
            j5_get_bytes(&r, v, n);
            for (uint32_t k = 0; k < n; ++k) zero = zero && v[k] == 0;
            replay.put([&](j5_byte_writer *w) { j5_put_bytes(w, v, n); });
            break;
        }
        case SKIP: {
            j5_skip(&r, n);
            // The skipped bytes, written back as they were.
            const uint8_t *skipped = r.failed ? nullptr : data + was_pos;
            static const uint8_t zeros[15] = {0};
            replay.put([&](j5_byte_writer *w) { j5_put_bytes(w, skipped ? skipped : zeros, n); });
            break;
        }
        case RUN: {
            const uint8_t *p = data;
            uint32_t length = j5_get_run(&r, &p);
            if (r.failed) {
                CHECK(p == nullptr && length == 0);
            } else {
                CHECK(p >= data && p + length <= data + size);
                zero = false;
            }
            replay.put([&](j5_byte_writer *w) { j5_put_run(w, p, length); });
            break;
        }
        case STRING: {
            char s[16];
            uint32_t length = j5_get_string(&r, s, n + 1);
            CHECK(length <= n && s[length] == '\0' && std::strlen(s) == length);
            zero = length == 0 && s[0] == '\0';
            if (!r.failed) zero = false;
            replay.put([&](j5_byte_writer *w) { j5_put_string(w, s); });
            break;
        }
        }
        CHECK(r.pos <= r.size);
        CHECK(!was_failed || r.failed);
        if (r.failed) CHECK(zero);
        CHECK(exact.pos <= exact.capacity && small.pos <= small.capacity);
    }

    if (!r.failed) {
        CHECK(!exact.failed && j5_written(&exact) == r.pos);
        if (comparable) CHECK(std::memcmp(out, data, r.pos) == 0);
    }
    if (small.failed) CHECK(j5_written(&small) == 0);

    std::free(small_out);
    std::free(out);
    std::free(data);
    return 0;
}
