/* The save file held open by another handle while the plugin works on it,
   for every (operation x holder) of tests/e2e/share_cases.h: Windows' share
   rule decides whether the plugin's open goes through, and either way the
   native content stays as the host wrote it. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "trailmark_sections.h"
#include "simgame/host_images.h"
#include "tests/e2e/share_cases.h"
#include "tests/wine/tier.h"

namespace tier {
namespace {

// The scenarios and the after_write callback have no parameter for the current case, so it reaches
// them through these variables, set by run_sharing_scenarios.
const share::Holder *holder_kind;
HANDLE holder = INVALID_HANDLE_VALUE;
// Together they pick the cell of OPENS_WHILE_HELD that says what to expect.
int operation, holder_index;

// Called directly or as the after_write callback. A failed open is not reported here; it stays in
// holder as INVALID_HANDLE_VALUE until release() returns false.
void hold(const char *path) {
    holder = CreateFileA(path, holder_kind->access, holder_kind->share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

/* Closes the holder; false when it never got the file. */
bool release() {
    bool held = holder != INVALID_HANDLE_VALUE;
    if (held) CloseHandle(holder);
    // Reset so that a later release() cannot close the same handle twice or report an old one as
    // held.
    holder = INVALID_HANDLE_VALUE;
    return held;
}

// Each case gets its own file: operation 1 with holder 2 and "gst" gives held-1-2.gst, so no case
// meets another's content.
std::string case_file(const char *ext) {
    char name[64];
    std::snprintf(name, sizeof name, "held-%d-%d.%s", operation, holder_index, ext);
    return file_in(name);
}

// Bytes after the native part are allowed, since an appended block follows it; a file shorter than
// the native part fails before memcmp reads it.
bool starts_with(const Bytes &file, const uint8_t *native, size_t size) {
    return file.size() >= size && std::memcmp(file.data(), native, size) == 0;
}

/* Wine's kernel32 itself answers as the table says. */
void scenario_rule() {
    std::string path = file_in("share-rule.bin");
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Closed at once, because this handle shares nothing and would make every open below fail.
    CloseHandle(f);
    for (int op = 0; op < share::OPERATION_COUNT; ++op) {
        for (int h = 0; h < share::HOLDER_COUNT; ++h) {
            const share::Holder &hd = share::HOLDERS[h];
            const share::PluginOpen &open = share::OPENS[op];
            HANDLE held = CreateFileA(path.c_str(), hd.access, hd.share, nullptr, OPEN_EXISTING, 0, nullptr);
            // Cleared after the holder's open, so the code read below belongs to the second open.
            SetLastError(0);
            HANDLE second = CreateFileA(path.c_str(), open.access, open.share, nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD error = GetLastError();
            bool opened = second != INVALID_HANDLE_VALUE;
            expect(held != INVALID_HANDLE_VALUE, "%s: the holder could not open the file", hd.name);
            // A refusal counts only with the sharing violation code; any other error would mean
            // that the open failed for an unrelated reason.
            expect(opened == share::OPENS_WHILE_HELD[op][h] && (opened || error == share::SHARING_VIOLATION),
                   "%s while held by a %s: open %s, error %lu", open.name, hd.name, opened ? "allowed" : "refused",
                   (unsigned long)error);
            // Both handles must be gone before the next pair, or a leftover would change the
            // answer for the following cells.
            if (opened) CloseHandle(second);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        }
    }
    DeleteFileA(path.c_str());
}

void rp4_append() {
    std::string path = case_file("rp4");
    // The holder steps in after the host has written but before the plugin opens the file to
    // append. Taking the file earlier could block the host's own write.
    sim_config().after_write = hold;
    sim_rp4_save(path, 2);
    // Cleared so that later saves run without a holder.
    sim_config().after_write = nullptr;
    // The holder goes before read_all, whose own open it might otherwise refuse.
    expect(release(), "the holder could not open the file after the host's write");
    Bytes file = read_all(path);
    expect(starts_with(file, sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE), "native base changed");
    // When the open is allowed, the file must grow past the base and the log must report the save.
    // When refused, the base stays alone and the log ends in 32, the Windows code for a sharing
    // violation.
    if (share::OPENS_WHILE_HELD[operation][holder_index]) {
        expect(file.size() > RP4_BASE_SIZE && log_lines.size() == 1 &&
                   log_lines[0].rfind("RP4 metadata saved: ", 0) == 0,
               "no block appended (%u bytes)", (unsigned)file.size());
    } else {
        expect(file.size() == RP4_BASE_SIZE, "file is %u bytes, not the native base alone", (unsigned)file.size());
        expect(log_lines.size() == 1 && log_lines[0] == "Cannot open native RP4 for metadata append: 32", "log: %s",
               log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    }
}

void rp4_restore() {
    std::string path = case_file("rp4");
    // Saved with no holder present, so the block is really there and only the later read is
    // contested.
    sim_rp4_save(path, 2);
    Bytes before = read_all(path);
    expect(before.size() > RP4_BASE_SIZE, "no block to restore from");
    // Drops what the save logged, so the checks below see the restore alone.
    log_lines.clear();
    rp4_seen.clear();
    hold(path.c_str());
    sim_rp4_restore(path);
    expect(release(), "the holder could not open the file");
    expect(read_all(path) == before, "the file changed");
    expect(sim_record().restores == 1, "the host's restore ran %u times", sim_record().restores);
    expect(log_lines.empty(), "log: %s", log_lines.empty() ? "" : log_lines[0].c_str());
    // A refused open looks to the reader like a file with no block: status absent, nothing logged,
    // and the host's restore still runs once.
    int want = share::OPENS_WHILE_HELD[operation][holder_index] ? STATUS_PRESENT : STATUS_ABSENT;
    // The payload is compared only when the section is present; the message shows status 9 if no
    // reader was called.
    expect(rp4_seen.size() == 1 && rp4_seen[0].status == want &&
               (want == STATUS_ABSENT || rp4_seen[0].data == rp4_payload),
           "reader got %u call(s), status %d, want %d", (unsigned)rp4_seen.size(),
           rp4_seen.empty() ? 9 : rp4_seen[0].status, want);
}

void gst_append() {
    uint32_t native = fill_gst_image(2, 6);
    // The capture comes before the save, so there is a snapshot to append.
    sim_gst_capture();
    std::string path = case_file("gst");
    sim_config().after_write = hold;
    int saved = sim_gst_save(path, native);
    sim_config().after_write = nullptr;
    expect(release(), "the holder could not open the file after the host's write");
    // The caller must see the native byte count whether or not a block was added.
    expect(saved == (int)native, "native write returned %d", saved);
    Bytes file = read_all(path);
    expect(starts_with(file, sim_at(HOST_GST_IMAGE), native), "native GST data changed");
    if (share::OPENS_WHILE_HELD[operation][holder_index])
        expect(file.size() > native, "no block appended (%u bytes)", (unsigned)file.size());
    else
        expect(file.size() == native, "file is %u bytes, not the native %u", (unsigned)file.size(), native);
    expect(log_lines.empty(), "log: %s", log_lines.empty() ? "" : log_lines[0].c_str());
}

void gst_probe() {
    uint32_t native = fill_gst_image(2, 8);
    sim_gst_capture();
    std::string path = case_file("gst");
    sim_gst_save(path, native);
    Bytes before = read_all(path);
    expect(before.size() > native, "no block to load from");
    gst_seen.clear();
    // Wipes the counts left by the save, so host_sizes and commits below come from this load only.
    sim_record() = SimRecord{};
    hold(path.c_str());
    int32_t told = sim_gst_load(path);
    expect(release(), "the holder could not open the file");
    expect(read_all(path) == before, "the file changed");
    expect(log_lines.empty(), "log: %s", log_lines.empty() ? "" : log_lines[0].c_str());
    if (share::OPENS_WHILE_HELD[operation][holder_index]) {
        // With the open allowed, the plugin answers the size query itself: the host is told the
        // native size, not the longer file size, and its own query never runs.
        expect(told == (int32_t)native && sim_record().host_sizes == 0, "told %d, host sized %u time(s)", told,
               sim_record().host_sizes);
        // Readers are called twice, and the first call is the probe, marked by commit 0.
        expect(gst_seen.size() == 2 && gst_seen[0].commit == 0 && gst_seen[0].status == STATUS_PRESENT,
               "probe phase missing");
    } else {
        // The host's own size query may fail under this holder too, and then
        // the host gives up before its commit point.
        expect(sim_record().host_sizes == 1, "the host's own size query ran %u time(s)", sim_record().host_sizes);
        // Printed but not failed: without the plugin's answer, the host sees the real file length,
        // which includes the block.
        if (told > (int32_t)native)
            std::printf("  note: the host's own open went through; it was told %d bytes, block included (native %u)\n",
                        told, native);
        size_t commits = sim_record().commits;
        // Readers must be called once per commit. If the host gave up there are no commits and no
        // calls; otherwise the first call is a commit with the section absent.
        expect(gst_seen.size() == commits &&
                   (commits == 0 || (gst_seen[0].commit == 1 && gst_seen[0].status == STATUS_ABSENT)),
               "readers: %u call(s) for %u commit(s), the first with commit %d, status %d",
               (unsigned)gst_seen.size(), (unsigned)commits, gst_seen.empty() ? 9 : gst_seen[0].commit,
               gst_seen.empty() ? 9 : gst_seen[0].status);
    }
}

void scenario_held() {
    fresh_round();
    switch (operation) {
    case share::RP4_APPEND: rp4_append(); break;
    case share::RP4_RESTORE: rp4_restore(); break;
    case share::GST_APPEND: gst_append(); break;
    case share::GST_PROBE: gst_probe(); break;
    }
}

}  // namespace

void run_sharing_scenarios() {
    // The table is checked against the system first, because every case below takes its expected
    // result from it.
    run("Wine's share rule answers as the table says", scenario_rule);
    // The loop counters are the shared variables themselves, so scenario_held sees the current
    // case.
    for (operation = 0; operation < share::OPERATION_COUNT; ++operation) {
        for (holder_index = 0; holder_index < share::HOLDER_COUNT; ++holder_index) {
            holder_kind = &share::HOLDERS[holder_index];
            char name[160];
            std::snprintf(name, sizeof name, "%s while a %s holds the file: %s", share::OPENS[operation].name,
                          holder_kind->name,
                          share::OPENS_WHILE_HELD[operation][holder_index] ? "completes" : "refused, native intact");
            run(name, scenario_held);
        }
    }
}

}  // namespace tier
