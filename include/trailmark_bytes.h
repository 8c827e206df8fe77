/* trailmark byte reader and writer: a section's bytes, laid out and read
   back with bounds checks. Header only, plain C99 or C++98 and later, no
   allocation, no library.

   Every value is little-endian, whatever the machine. Strings and byte
   runs carry a 32-bit length in front of their bytes.

   A reader never reads outside the bytes it was given: a read past the
   end returns zeros (an empty string, no bytes) and sets `failed`, and
   every read after that returns zeros too. A writer never writes past its
   capacity: a write that does not fit writes nothing and sets `failed`,
   and j5_written() then returns 0, so a section writer that returns it
   leaves its section out of the file instead of overflowing. Check
   `failed` once, at the end.

       static uint32_t J5_CDECL write_laps(uint8_t *dest, uint32_t capacity) {
           j5_byte_writer w = j5_writer(dest, capacity);
           j5_put_u32(&w, lap_count);
           j5_put_string(&w, driver);
           return j5_written(&w);
       }

       j5_byte_reader r = j5_reader(view->data, view->length);
       uint32_t laps = j5_get_u32(&r);
       char driver[32];
       j5_get_string(&r, driver, sizeof driver);
       if (r.failed) { ...treat the section as absent... }

   section-plugin-guide.md, "Your bytes", shows how to lay out, version and
   evolve a format with it. */
#ifndef TRAILMARK_BYTES_H
#define TRAILMARK_BYTES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Casts and the null pointer spelled for the language compiling the
   header, so strict C++ projects (-Wold-style-cast,
   -Wzero-as-null-pointer-constant) include it cleanly. */
#ifdef __cplusplus
#define J5_BYTES_CAST_(type, value) static_cast<type>(value)
#else
#define J5_BYTES_CAST_(type, value) ((type)(value))
#endif
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define J5_BYTES_NULL_ nullptr
#else
#define J5_BYTES_NULL_ NULL
#endif

typedef struct j5_byte_reader {
    const uint8_t *data;
    uint32_t size; /* bytes at data */
    uint32_t pos;  /* bytes read so far, at most size */
    int failed;    /* 1 once a read went past the end */
} j5_byte_reader;

typedef struct j5_byte_writer {
    uint8_t *data;
    uint32_t capacity; /* bytes at data */
    uint32_t pos;      /* bytes written so far, at most capacity */
    int failed;        /* 1 once a write did not fit */
} j5_byte_writer;

/* A reader over size bytes at data (data may be null when size is 0). */
static inline j5_byte_reader j5_reader(const uint8_t *data, uint32_t size) {
    j5_byte_reader r;
    r.data = data;
    r.size = data != J5_BYTES_NULL_ ? size : 0;
    r.pos = 0;
    r.failed = 0;
    return r;
}

/* A writer over capacity bytes at data. */
static inline j5_byte_writer j5_writer(uint8_t *data, uint32_t capacity) {
    j5_byte_writer w;
    w.data = data;
    w.capacity = data != J5_BYTES_NULL_ ? capacity : 0;
    w.pos = 0;
    w.failed = 0;
    return w;
}

/* Bytes not read yet. */
static inline uint32_t j5_left(const j5_byte_reader *r) { return r->size - r->pos; }

/* What a section writer returns: the bytes written, or 0 when a write did
   not fit (the section is then left out of the file). */
static inline uint32_t j5_written(const j5_byte_writer *w) { return w->failed ? 0u : w->pos; }

/* The next n bytes, or null (and failed set) when fewer are left. */
static inline const uint8_t *j5_take_(j5_byte_reader *r, uint32_t n) {
    const uint8_t *p;
    if (r->failed || n > r->size - r->pos) {
        r->failed = 1;
        r->pos = r->size;
        return J5_BYTES_NULL_;
    }
    if (n == 0) return r->data; /* no arithmetic on a null buffer */
    p = r->data + r->pos;
    r->pos += n;
    return p;
}

/* Room for the next n bytes, or null (and failed set) when they do not fit. */
static inline uint8_t *j5_room_(j5_byte_writer *w, uint32_t n) {
    uint8_t *p;
    if (w->failed || n > w->capacity - w->pos) {
        w->failed = 1;
        return J5_BYTES_NULL_;
    }
    if (n == 0) return w->data;
    p = w->data + w->pos;
    w->pos += n;
    return p;
}

static inline uint32_t j5_le_(const uint8_t *p, unsigned bytes) {
    uint32_t v = 0;
    while (bytes-- > 0) v = (v << 8) | p[bytes];
    return v;
}

static inline void j5_store_le_(uint8_t *p, uint32_t v, unsigned bytes) {
    unsigned i;
    for (i = 0; i < bytes; ++i) p[i] = J5_BYTES_CAST_(uint8_t, v >> (8 * i));
}

/* ---- reading ---- */

static inline uint8_t j5_get_u8(j5_byte_reader *r) {
    const uint8_t *p = j5_take_(r, 1);
    return p != J5_BYTES_NULL_ ? p[0] : J5_BYTES_CAST_(uint8_t, 0);
}

static inline uint16_t j5_get_u16(j5_byte_reader *r) {
    const uint8_t *p = j5_take_(r, 2);
    return p != J5_BYTES_NULL_ ? J5_BYTES_CAST_(uint16_t, j5_le_(p, 2)) : J5_BYTES_CAST_(uint16_t, 0);
}

static inline uint32_t j5_get_u32(j5_byte_reader *r) {
    const uint8_t *p = j5_take_(r, 4);
    return p != J5_BYTES_NULL_ ? j5_le_(p, 4) : 0u;
}

static inline uint64_t j5_get_u64(j5_byte_reader *r) {
    const uint8_t *p = j5_take_(r, 8);
    return p != J5_BYTES_NULL_ ? (J5_BYTES_CAST_(uint64_t, j5_le_(p + 4, 4)) << 32) | j5_le_(p, 4)
                     : J5_BYTES_CAST_(uint64_t, 0);
}

/* Two's complement, without relying on how the compiler converts an
   unsigned value that does not fit. */
static inline int8_t j5_get_i8(j5_byte_reader *r) {
    uint8_t u = j5_get_u8(r);
    return u <= 0x7F ? J5_BYTES_CAST_(int8_t, u)
                   : J5_BYTES_CAST_(int8_t, -J5_BYTES_CAST_(int, J5_BYTES_CAST_(uint8_t, ~u)) - 1);
}

static inline int16_t j5_get_i16(j5_byte_reader *r) {
    uint16_t u = j5_get_u16(r);
    return u <= 0x7FFF ? J5_BYTES_CAST_(int16_t, u)
                     : J5_BYTES_CAST_(int16_t, -J5_BYTES_CAST_(int32_t, J5_BYTES_CAST_(uint16_t, ~u)) - 1);
}

static inline int32_t j5_get_i32(j5_byte_reader *r) {
    uint32_t u = j5_get_u32(r);
    return u <= 0x7FFFFFFFu ? J5_BYTES_CAST_(int32_t, u) : -J5_BYTES_CAST_(int32_t, ~u) - 1;
}

static inline int64_t j5_get_i64(j5_byte_reader *r) {
    uint64_t u = j5_get_u64(r);
    return (u >> 63) == 0 ? J5_BYTES_CAST_(int64_t, u) : -J5_BYTES_CAST_(int64_t, ~u) - 1;
}

static inline float j5_get_f32(j5_byte_reader *r) {
    uint32_t u = j5_get_u32(r);
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

static inline double j5_get_f64(j5_byte_reader *r) {
    uint64_t u = j5_get_u64(r);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

/* n bytes into out; zeros there when fewer are left. */
static inline void j5_get_bytes(j5_byte_reader *r, void *out, uint32_t n) {
    const uint8_t *p = j5_take_(r, n);
    if (n == 0) return;
    if (p != J5_BYTES_NULL_)
        memcpy(out, p, n);
    else
        memset(out, 0, n);
}

/* Passes over n bytes: what a newer build wrote and this one does not know. */
static inline void j5_skip(j5_byte_reader *r, uint32_t n) { (void)j5_take_(r, n); }

/* A byte run written by j5_put_run: its length, and *data pointing at its
   bytes inside the reader's buffer (null with length 0 on failure). */
static inline uint32_t j5_get_run(j5_byte_reader *r, const uint8_t **data) {
    uint32_t n = j5_get_u32(r);
    const uint8_t *p = j5_take_(r, n);
    *data = p;
    return p != J5_BYTES_NULL_ ? n : 0u;
}

/* A string written by j5_put_string, into out with its NUL; returns its
   length. A string that does not fit in size bytes (NUL included) or
   holds a NUL fails the reader, and out is left "". */
static inline uint32_t j5_get_string(j5_byte_reader *r, char *out, uint32_t size) {
    const uint8_t *p;
    uint32_t n = j5_get_run(r, &p);
    if (size == 0) {
        r->failed = 1;
        return 0;
    }
    out[0] = '\0';
    if (r->failed) return 0;
    if (n >= size || (n > 0 && memchr(p, 0, n) != J5_BYTES_NULL_)) {
        r->failed = 1;
        return 0;
    }
    if (n > 0) memcpy(out, p, n);
    out[n] = '\0';
    return n;
}

/* ---- writing ---- */

static inline void j5_put_u8(j5_byte_writer *w, uint8_t v) {
    uint8_t *p = j5_room_(w, 1);
    if (p != J5_BYTES_NULL_) p[0] = v;
}

static inline void j5_put_u16(j5_byte_writer *w, uint16_t v) {
    uint8_t *p = j5_room_(w, 2);
    if (p != J5_BYTES_NULL_) j5_store_le_(p, v, 2);
}

static inline void j5_put_u32(j5_byte_writer *w, uint32_t v) {
    uint8_t *p = j5_room_(w, 4);
    if (p != J5_BYTES_NULL_) j5_store_le_(p, v, 4);
}

static inline void j5_put_u64(j5_byte_writer *w, uint64_t v) {
    uint8_t *p = j5_room_(w, 8);
    if (p == J5_BYTES_NULL_) return;
    j5_store_le_(p, J5_BYTES_CAST_(uint32_t, v & 0xFFFFFFFFu), 4);
    j5_store_le_(p + 4, J5_BYTES_CAST_(uint32_t, v >> 32), 4);
}

static inline void j5_put_i8(j5_byte_writer *w, int8_t v) { j5_put_u8(w, J5_BYTES_CAST_(uint8_t, v)); }
static inline void j5_put_i16(j5_byte_writer *w, int16_t v) { j5_put_u16(w, J5_BYTES_CAST_(uint16_t, v)); }
static inline void j5_put_i32(j5_byte_writer *w, int32_t v) { j5_put_u32(w, J5_BYTES_CAST_(uint32_t, v)); }
static inline void j5_put_i64(j5_byte_writer *w, int64_t v) { j5_put_u64(w, J5_BYTES_CAST_(uint64_t, v)); }

static inline void j5_put_f32(j5_byte_writer *w, float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    j5_put_u32(w, u);
}

static inline void j5_put_f64(j5_byte_writer *w, double d) {
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    j5_put_u64(w, u);
}

/* n bytes from data, as they are (no length in front). */
static inline void j5_put_bytes(j5_byte_writer *w, const void *data, uint32_t n) {
    uint8_t *p = j5_room_(w, n);
    if (p != J5_BYTES_NULL_ && n > 0) memcpy(p, data, n);
}

/* A 32-bit length, then n bytes from data; all or nothing. */
static inline void j5_put_run(j5_byte_writer *w, const void *data, uint32_t n) {
    if (w->failed || w->capacity - w->pos < 4 || n > w->capacity - w->pos - 4) {
        w->failed = 1;
        return;
    }
    j5_put_u32(w, n);
    j5_put_bytes(w, data, n);
}

/* A NUL-terminated string as a run of its bytes (without the NUL). */
static inline void j5_put_string(j5_byte_writer *w, const char *s) {
    size_t n = strlen(s);
    if (n > 0xFFFFFFFFu - 4) {
        w->failed = 1;
        return;
    }
    j5_put_run(w, s, J5_BYTES_CAST_(uint32_t, n));
}

#endif
