/*
 * Plays the loader for the hook tests: make_ctx builds a context whose write callback records the
 * patches and copies successful ones into the test image. Results, recorded calls and image base
 * are shared globals that make_ctx resets, so set_write_result has to be called after it.
 */
#include "tests/engine/patch_writer.h"

#include <cstring>

#include "tests/support/log_capture.h"

namespace {
int write_result = 1;
bool copy_image = true;
uintptr_t image_base;

extern "C" int J5_CDECL record_write(uint32_t rva, const void *bytes, uint32_t len, const char *name) {
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    writes().push_back({rva, std::vector<uint8_t>(b, b + len), name});
    // A failing result leaves the image untouched, although the attempt has already been recorded
    // above.
    if (write_result && copy_image) std::memcpy((void *)(image_base + rva), bytes, len);
    return write_result;
}
}  // namespace

std::vector<WriteCall> &writes() {
    static std::vector<WriteCall> calls;
    return calls;
}

void set_write_result(int result, bool copy_into_image) {
    write_result = result;
    copy_image = copy_into_image;
}

j5_apply_ctx make_ctx(uintptr_t base, uintptr_t pool) {
    writes().clear();
    set_write_result(1, true);
    image_base = base;
    j5_apply_ctx ctx{};
    ctx.abi = 2;
    ctx.base = base;
    ctx.pool = pool;
    ctx.write = record_write;
    ctx.log = capture_log;
    return ctx;
}
