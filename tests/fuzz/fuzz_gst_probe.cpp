// A GST load on arbitrary bytes: the input is written as a file and goes
// through the probe, the copy (into a buffer of exactly the reported native
// length) and the commit, over an in-memory host region.
//
// The probe's answer is checked against the file layout computed here from
// the bytes; readers check that their views lie inside the block and that
// the pointers they get are the buffered file (probe) or the host's
// (commit). Bit 0 of the byte at offset 100 (host data the plugin ignores)
// makes every reader veto the probe phase. After the commit nothing may be
// buffered and no heap block may be live.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>

#include "host/globals.h"
#include "gst/load.h"
#include "host/host_map.h"
#include "posix/faults.h"
#include "sections/block.h"
#include "sections/registry.h"

namespace {

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

uint8_t *host;
char path[256];
const uint8_t *input;
size_t input_size;
bool veto;
size_t block_at;  // offset of the block when the probe finds the magic

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* The probe's answer, from the bytes alone. */
int32_t expected_probe(const uint8_t *d, size_t s) {
    block_at = 0;
    if (s < 6320 || s > 1314088) return 0;
    uint32_t n = le32(d + 6308);
    if (n > 14400 || s < 6320 + 18 * (size_t)n) return 0;
    size_t pos = 6312 + 18 * (size_t)n;
    if (memcmp(d + pos, "J5RPMETA", 8) != 0) return 0;
    block_at = pos;
    if (s - pos > 1048576) return -1;
    if (le32(d) != 6308 || le32(d + 4416) > 16) return -1;
    parsed_section sections[SECTION_SLOTS];
    if (parse_block(d + pos, (uint32_t)(s - pos), sections) == 0) return -1;
    return veto ? -1 : (int32_t)pos;
}

int J5_CDECL reader(int status, const section_view *view, void *native, void *tail, int commit) {
    CHECK(status == STATUS_PRESENT || status == STATUS_ABSENT);
    CHECK((status == STATUS_PRESENT) == (view != nullptr));
    if (commit == 0) {
        // The plugin's own copy of the file.
        CHECK(block_at > 0);
        const uint8_t *copy = (const uint8_t *)native;
        CHECK(tail == copy + 4448);
        CHECK(memcmp(copy, input, input_size) == 0);
        if (view) CHECK(view->data >= copy + block_at && view->data + view->length <= copy + input_size);
    } else {
        CHECK(native == host + HOST_GST_TARGET && tail == host + HOST_GST_TARGET_TAIL);
    }
    if (view) {
        // The whole view must be readable (ASan checks the source range).
        uint8_t *copy = (uint8_t *)malloc(view->length);
        memcpy(copy, view->data, view->length);
        free(copy);
        CHECK(view->format != 0 && strlen(view->version) < 32);
    }
    return commit == 0 && veto ? 0 : 1;
}

/* $TMPDIR, else /dev/shm (files there cost far less per run), else /tmp. */
const char *temp_folder() {
    const char *tmp = getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

void cleanup() { unlink(path); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    host = (uint8_t *)calloc(HOST_REGION_SIZE, 1);
    j5_apply_ctx ctx{};
    ctx.abi = 2;
    ctx.base = (uintptr_t)host;
    j5_bind_host(&ctx);
    snprintf(path, sizeof path, "%s/fuzz_gst_probe.%ld.gst", temp_folder(), (long)getpid());
    atexit(cleanup);
    // The names the seeds use.
    J5GST_RegisterMetadata(1, "alpha", "1", 1, 0, nullptr, reader);
    J5GST_RegisterMetadata(1, "beta", "1", 2, 0, nullptr, reader);
    J5GST_RegisterMetadata(1, "s3", "1", 3, 0, nullptr, reader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    input = data;
    input_size = size;
    veto = size > 100 && (data[100] & 1);

    int32_t expect = expected_probe(data, size);
    int32_t got = gst_probe_native(path);
    CHECK(got == expect);
    CHECK((native_gst_input != nullptr) == (got > 0));

    if (got > 0) {
        CHECK(native_gst_bytes == (uint32_t)got && native_gst_meta == size - (uint32_t)got);
        uint8_t *dest = (uint8_t *)malloc((size_t)got);
        CHECK(gst_copy_native(dest) == 1);
        CHECK(memcmp(dest, data, (size_t)got) == 0);
        free(dest);
    } else {
        uint8_t dest[1];
        CHECK(gst_copy_native(dest) == 0);
    }
    gst_commit_native();
    CHECK(native_gst_input == nullptr && native_gst_bytes == 0 && native_gst_meta == 0);
    CHECK(k32_live_heap_blocks() == 0);
    return 0;
}
