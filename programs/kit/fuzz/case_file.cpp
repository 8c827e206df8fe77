/*
 * Runs reader cases that live in a file. write_native lays down the native part and put_block then
 * sets a block behind it; run_case has the simulated game restore or load such a file with the
 * guard on, and judges the outcome from what a scenario of its own recorded. replay takes a file
 * that already exists, finds its block and sends it through the same run_case. deliver redirects
 * the watched scenario for the length of the call and clears the running text at its end.
 */
#include "programs/kit/fuzz/case_file.h"
#include "programs/inspect/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "gst/gst_layout.h"
#include "sections/block.h"
#include "simgame/host_images.h"
#include "programs/kit/fuzz/reader_fuzz_guard.h"
#include "programs/kit/report/files.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_context.h"

namespace {

// Indexed by KIND_RP4 and KIND_GST, so a kind of -1 must not reach it.
const char *const KINDS[] = {"rp4", "gst"};

}  // namespace

std::vector<uint8_t> read_all(const std::string &path) {
    std::vector<uint8_t> bytes;
    long long size = file_size(path);
    FILE *f = size > 0 && size < 0x8000000 ? _wfopen(Wide(path.c_str()).c_str(), L"rb") : nullptr;
    if (f == nullptr) return bytes;
    bytes.resize((size_t)size);
    // Cut to what fread delivered, so that a short read leaves no zero bytes at the end.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

bool write_native(Carrier &c) {
    c.size = c.native;
    return write_file(c.path, sim_at(c.kind == KIND_RP4 ? HOST_RP4_IMAGE : HOST_GST_IMAGE), c.native);
}

bool put_block(Carrier &c, const std::vector<uint8_t> &block) {
    // OPEN_EXISTING neither creates nor empties the file: write_native must have made it, and its
    // native part stays because writing starts at c.native.
    HANDLE f = CreateFileW(Wide(c.path.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    at.Offset = c.native;
    DWORD written = 0;
    uint32_t size = c.native + (uint32_t)block.size();
    LONG high = 0;
    // Ending the file at size cuts off a longer earlier block: a native part of 1000 with 500
    // bytes behind it, then given a block of 200, leaves 1200 bytes. Passing high makes
    // SetFilePointer take size as the unsigned low half of a 64-bit distance.
    bool ok = WriteFile(f, block.data(), (DWORD)block.size(), &written, &at) && written == block.size() &&
              SetFilePointer(f, (LONG)size, &high, FILE_BEGIN) == size && SetEndOfFile(f);
    c.size = size;
    // CloseHandle stands first so that the handle is closed after a failed write too.
    return CloseHandle(f) && ok;
}

void deliver(Scenario &s, Scenario &calls, int kind, const std::string &path) {
    // A label that run_case has already set must stay, as it names the case; this text serves
    // deliveries made outside one.
    if (running_now().empty())
        running_callback(std::string("reader-fuzz: the ") + KINDS[kind] + " readers, in the game's " +
                         (kind == KIND_RP4 ? "restore of " : "load of ") + path + " as the plugins saved it");
    watch_scenario(&calls);
    if (kind == KIND_RP4)
        sim_rp4_restore(path);
    else if (sim_gst_load(path) == -1)
        sim_gst_commit(); /* a reader refused the case: the game gives the load up */
    watch_scenario(&s);
    running_callback("");
}

const char *run_case(Scenario &s, int kind, const std::string &path, uint32_t file_size, uint32_t block_size,
                     const BlockSection &last, const std::string &label) {
    Scenario calls;
    uint32_t placed = guard_placed();
    running_callback(label);
    guard_on(true);
    deliver(s, calls, kind, path);
    guard_on(false);
    running_callback("");
    // The count must have moved and the size must fit: the block alone for RP4, the whole file for
    // GST. Otherwise the guard did not cover this case, and the reader's return would prove
    // nothing.
    if (guard_placed() == placed || guard_last_size() != (kind == KIND_RP4 ? block_size : file_size))
        return "trailmark's buffer was not placed before a no-access page";
    /* What a fence found (a write into the view, ...) fails the case; a
       reader refusing a case in the probe is its right. */
    static std::string found;
    // The returned pointer leads into the static string, so it holds only until the next case that
    // fails here.
    for (const std::string &why : calls.failures)
        if (why.find("refused the file in the probe") == std::string::npos) return (found = why).c_str();
    for (const Delivery &d : calls.deliveries)
        if (d.section == last.name && d.status == STATUS_PRESENT && d.length == last.bytes.size()) return nullptr;
    return "its reader was not handed the case as present";
}

void replay(Scenario &s, const std::string &path) {
    size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    // Any other extension gives -1; sections then stays empty, and replay stops before it indexes
    // KINDS.
    int kind = _stricmp(extension.c_str(), "rp4") == 0 ? KIND_RP4 : _stricmp(extension.c_str(), "gst") == 0 ? KIND_GST : -1;
    if (file_size(path) < 0) {
        fail(s, "--replay " + path + ": no such file");
        return;
    }
    std::vector<uint8_t> file = read_all(path);
    uint32_t records = file.size() >= GST_RECORDS_OFFSET ? rp4_u32(&file[GST_COUNT_OFFSET]) : 0;
    // A count above the maximum is taken as 0 rather than used to work out a length.
    uint32_t native = kind == KIND_RP4 ? RP4_BASE_SIZE : gst_native_length(records > GST_MAX_RECORDS ? 0 : records);
    std::vector<BlockSection> sections;
    if (kind >= 0 && file.size() > native)
        sections = sections_of(std::vector<uint8_t>(file.begin() + native, file.end()));
    if (sections.empty()) {
        fail(s, "--replay " + path + ": not an RP4 or GST file (by its name) with a block, as reader-fuzz leaves them");
        return;
    }
    const BlockSection &last = sections.back();
    std::string label = "reader-fuzz " + std::string(KINDS[kind]) + " reader " + last.name + " replaying " + path;
    s.log.push_back("trailmark-host: " + label);
    const char *why = run_case(s, kind, path, (uint32_t)file.size(), (uint32_t)(file.size() - native), last, label);
    if (why != nullptr)
        fail(s, label + ": " + why);
    else
        s.log.push_back("trailmark-host: the reader returned");
}

