// rp4_native_end on arbitrary bytes written as a file, sized by file_size as
// its callers do. The answer is checked against the native RP4 layout
// computed here from the bytes in memory: 0, or an end between the base
// size and the file size.
//
// A native RP4 file is at least 167596 bytes, more than the default
// -max_len of tests/fuzz/run.sh: this fuzzer raises -max_len to at least
// 262144 itself (a larger value given on the command line is kept), so its
// seeds and mutations reach the layouts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/winapi.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"

namespace {

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

const size_t kMinMaxLen = 262144;
char path[256];

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

uint64_t expected_end(const uint8_t *d, uint64_t s) {
    if (s < 167596 || s > 134217728) return 0;
    if (le32(d) != 6308) return 0;
    if (le32(d + 4080) == 4) {
        uint32_t n = le32(d + 4416);
        if (n > 112) return 0;
        uint64_t pos = 167596;
        for (uint32_t i = 0; i < n; ++i) {
            if (pos + 124 > s) return 0;
            pos += 124 + (uint64_t)le32(d + pos);
            if (pos > s) return 0;
        }
        return pos;
    }
    if (le32(d + 6308) == 0) return 167596;
    if (s < 173908) return 0;
    uint64_t end = 173908 + 18 * (uint64_t)le32(d + 173904);
    return end <= s ? end : 0;
}

/* $TMPDIR, else /dev/shm (files there cost far less per run), else /tmp. */
const char *temp_folder() {
    const char *tmp = getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

void cleanup() { unlink(path); }

std::string max_len_arg;
std::vector<char *> args;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    snprintf(path, sizeof path, "%s/fuzz_rp4_native_end.%ld.rp4", temp_folder(), (long)getpid());
    atexit(cleanup);
    // The last -max_len on the command line wins; append ours unless a
    // larger one was given.
    size_t given = 0;
    for (int i = 1; i < *argc; ++i)
        if (strncmp((*argv)[i], "-max_len=", 9) == 0) given = strtoul((*argv)[i] + 9, nullptr, 10);
    if (given >= kMinMaxLen) return 0;
    max_len_arg = "-max_len=" + std::to_string(kMinMaxLen);
    args.assign(*argv, *argv + *argc);
    args.push_back(max_len_arg.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    uint32_t file_bytes = file_size(file);
    CHECK(file_bytes == (size >= 167596 ? size : 0));
    uint32_t end = rp4_native_end(file, file_bytes);
    CloseHandle(file);
    CHECK(end == expected_end(data, size));
    CHECK(end == 0 || (end >= 167596 && end <= size));
    return 0;
}
