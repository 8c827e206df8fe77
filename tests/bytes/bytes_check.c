/* Uses every name of trailmark_bytes.h; the header tests compile it as C
   and, with -x c++, as C++, with the warnings authors turn on (in C++ also
   -Wold-style-cast and -Wzero-as-null-pointer-constant, so no casts here). */
#include "trailmark_bytes.h"

uint32_t bytes_check_write(uint8_t *dest, uint32_t capacity);
int bytes_check_read(const uint8_t *data, uint32_t length);

uint32_t bytes_check_write(uint8_t *dest, uint32_t capacity) {
    j5_byte_writer w = j5_writer(dest, capacity);
    static const uint8_t raw[2] = {1, 2};
    j5_put_u8(&w, 1);
    j5_put_u16(&w, 2);
    j5_put_u32(&w, 3);
    j5_put_u64(&w, 4);
    j5_put_i8(&w, -1);
    j5_put_i16(&w, -2);
    j5_put_i32(&w, -3);
    j5_put_i64(&w, -4);
    j5_put_f32(&w, 0.5f);
    j5_put_f64(&w, 0.25);
    j5_put_bytes(&w, raw, sizeof raw);
    j5_put_run(&w, raw, sizeof raw);
    j5_put_string(&w, "name");
    return j5_written(&w);
}

int bytes_check_read(const uint8_t *data, uint32_t length) {
    j5_byte_reader r = j5_reader(data, length);
    uint8_t raw[2];
    const uint8_t *run;
    char name[8];
    uint64_t sum = j5_get_u8(&r);
    int64_t signed_sum;
    double real_sum;
    sum += j5_get_u16(&r);
    sum += j5_get_u32(&r);
    sum += j5_get_u64(&r);
    signed_sum = j5_get_i8(&r);
    signed_sum += j5_get_i16(&r);
    signed_sum += j5_get_i32(&r);
    signed_sum += j5_get_i64(&r);
    real_sum = j5_get_f32(&r);
    real_sum += j5_get_f64(&r);
    j5_get_bytes(&r, raw, sizeof raw);
    sum += j5_get_run(&r, &run);
    sum += j5_get_string(&r, name, sizeof name);
    j5_skip(&r, j5_left(&r));
    return !r.failed && sum > 0 && signed_sum < 0 && real_sum > 0.0 && raw[0] == 1;
}
