// trailmark-inspect's reading and printing on arbitrary bytes written as a
// file: examine, the verdict, the text and JSON reports. The first input
// byte picks the file name's extension (.rp4, .gst, none) and --kind; the
// rest is the file. What the report holds must stay inside the file
// (native end, block and bytes behind it within its size), what repair
// would keep must be the file's start and a valid block, and the
// printed reports must be well-formed: JSON with balanced braces and
// brackets outside strings, no raw control byte in any report.
//
// RP4 files are at least 167596 bytes: like fuzz_rp4_native_end, this
// fuzzer raises -max_len to at least 262144 itself.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/inspect/inspect.h"
#include "programs/inspect/print_report.h"
#include "programs/inspect/repair.h"
#include "programs/inspect/verdict.h"

namespace {

#define CHECK(cond)                    \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

const size_t kMinMaxLen = 262144;
const char *const kExtensions[] = {".rp4", ".gst", ""};
char paths[3][256];

const char *temp_folder() {
    const char *tmp = getenv("TMPDIR");
    if (tmp && *tmp) return tmp;
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

void cleanup() {
    for (const char *p : paths) unlink(p);
}

/* What a report printed into memory holds. */
std::string printed(void (*print)(FILE *, const FileReport &), const FileReport &r) {
    char *text = nullptr;
    size_t length = 0;
    FILE *f = open_memstream(&text, &length);
    CHECK(f != nullptr);
    print(f, r);
    fclose(f);
    std::string s(text, length);
    free(text);
    return s;
}

/* Only line breaks as control bytes. */
void check_plain(const std::string &s) {
    for (unsigned char c : s) CHECK(c >= 0x20 || c == '\n');
}

void check_json(const std::string &s) {
    check_plain(s);
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            else CHECK(c != '\n');
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') CHECK(--depth >= 0);
    }
    CHECK(!in_string && depth == 0);
}

std::string max_len_arg;
std::vector<char *> args;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    for (int i = 0; i < 3; ++i)
        snprintf(paths[i], sizeof paths[i], "%s/fuzz_inspect_report.%ld%s", temp_folder(), (long)getpid(),
                 kExtensions[i]);
    atexit(cleanup);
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
    if (size == 0) return 0;
    const char *path = paths[data[0] % 3];
    KindChoice kind = (KindChoice)((data[0] / 3) % 3);
    FILE *f = fopen(path, "wb");
    if (f == nullptr) return 0;
    if (size > 1) fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    uint64_t file_bytes = size - 1;

    FileReport r;
    examine(path, r, kind);
    CHECK(r.kind != KIND_UNREADABLE);
    CHECK(r.size == file_bytes);
    if (r.recognised()) {
        CHECK(r.native_end <= r.size);
        CHECK(r.trailing <= r.size - r.native_end);
        CHECK(r.block_size <= r.size - r.native_end);
        CHECK(r.edge_size <= sizeof r.edge && r.edge_at <= r.native_end);
        CHECK(r.count <= 32);
        CHECK(!r.has_block || r.magic != MAGIC_NONE);
        for (uint32_t i = 0; i < r.count; ++i) {
            const parsed_section &s = r.sections[i];
            CHECK(s.data >= r.bytes && s.data + s.length <= r.bytes + r.block_size);
        }
    } else {
        CHECK(!r.has_block && r.count == 0);
    }
    /* repair cuts only behind the game's content, and only a damaged
       file; what it keeps of a block is a valid block. */
    RepairPlan plan = plan_repair(r);
    CHECK(plan.keep <= r.size);
    CHECK(plan.action == REPAIR_NONE ? plan.keep == r.size : r.damaged() && plan.keep >= r.native_end);
    if (plan.action == REPAIR_CUT_TRAILING) {
        parsed_section kept[SECTION_SLOTS];
        CHECK(plan.keep - r.native_end == plan.block_size);
        CHECK(parse_block(r.bytes, plan.block_size, kept) == plan.sections && plan.sections != 0);
    }
    Verdict v;
    judge(r, v);
    CHECK(v.word[0] != '\0' && v.sentence[0] != '\0');
    check_plain(printed([](FILE *f, const FileReport &x) { print_text(f, x); }, r));
    check_plain(printed([](FILE *f, const FileReport &x) { print_text(f, x, READER_WINDOW); }, r));
    check_plain(printed(print_verdict, r));
    check_json(printed(print_json, r));
    return 0;
}
