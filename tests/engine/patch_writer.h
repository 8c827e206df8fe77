#ifndef TRAILMARK_TESTS_PATCH_WRITER_H
#define TRAILMARK_TESTS_PATCH_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/loader_abi.h"

/* A loader's side of J5_Apply: a write callback that copies into the
   image at the context's base (when `copy` is set) and records each call. */
struct WriteCall {
    uint32_t rva;
    std::vector<uint8_t> bytes;
    const char *name;
};

std::vector<WriteCall> &writes();
/* Result the next writes return (1 = success). */
void set_write_result(int result, bool copy_into_image);
j5_apply_ctx make_ctx(uintptr_t base, uintptr_t pool = 0);

#endif
