/* trailmark_wine_host.exe: the real trailmark.j5p inside the simulated host,
   as a 32-bit Windows program. It stands where the game stands (image at
   0x400000, host code and data at their RVAs), loads the plugin and the
   example section plugin from its own folder as a loader would, and drives
   saves, restores and loads through the real thunks and real files.

     trailmark_wine_host.exe main DIR      apply, saves, loads, thunk state
     trailmark_wine_host.exe registry DIR  a version.dll registry beside the exe
     trailmark_wine_host.exe diskfull DIR  DIR on a small, nearly full volume
     trailmark_wine_host.exe kernel32 DIR [FULLDIR]  prints how kernel32 answers
                                           (no checks; FULLDIR on a small volume)
     trailmark_wine_host.exe relocated DIR main's scenarios with the DLL's
                                           preferred base range taken
     trailmark_wine_host.exe sharing DIR   saves, restores and loads while
                                           another handle holds the file

   Each scenario prints PASS or FAIL lines; the exit status is 0 only when
   every scenario passed. DIR is an existing folder for the files. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/def.h"
#include "trailmark_sections.h"
#include "loader/apply_context.h"
#include "simgame/host_images.h"
#include "loader/pe_file.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/delivery.h"
#include "tests/e2e/probe.h"
#include "tests/wine/tier.h"

namespace tier {

/* ---- reporting ---- */

int scenario_failures, failed_scenarios, passed_scenarios;

// Counts a failure and carries on, so one scenario can report several. A scenario whose later
// steps depend on a check has to return by itself. Messages longer than 511 characters are cut.
void expect(bool ok, const char *fmt, ...) {
    if (ok) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::printf("  FAIL: %s\n", text);
    std::fflush(stdout);
    ++scenario_failures;
}

// The failure count is reset here, so it belongs to one scenario at a time; the pass and fail
// totals collect over the whole process and feed the summary in main.
void run(const char *name, void (*scenario)()) {
    scenario_failures = 0;
    scenario();
    if (scenario_failures == 0) {
        std::printf("PASS %s\n", name);
        ++passed_scenarios;
    } else {
        std::printf("FAIL %s (%d check(s))\n", name, scenario_failures);
        ++failed_scenarios;
    }
    std::fflush(stdout);
}

/* ---- files ---- */

std::string work_dir;

std::string file_in(const char *name) { return work_dir + "\\" + name; }

// A file that cannot be opened gives an empty result, the same as an empty file, so callers check
// the size before they look at the contents.
Bytes read_all(const std::string &path) {
    Bytes bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

bool write_all(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Built byte by byte, so p needs no alignment: 78 56 34 12 gives 0x12345678. The casts come before
// the shifts so that a high top byte is not shifted into the sign bit of an int.
uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

/* ---- the plugin, loaded as a loader loads it ---- */

struct Example {
    HMODULE module = nullptr;
    /* Started as a loader starts a plugin, through J5_Apply. */
    int(J5_CDECL *apply)(const j5_apply_ctx *) = nullptr;
    // Returns what the example's J5_Apply returns: 1 once its sections are registered, 0 when
    // trailmark's own J5_Apply has not run yet. The apply pointer must have been filled in by
    // load_modules.
    int start() {
        j5_apply_ctx ctx = sim_apply_context(sim_loader_log);
        return apply(&ctx);
    }
    unsigned(J5_CDECL *report)(char *, unsigned) = nullptr;
};

TrailmarkModule plugin;
HMODULE plugin_module;
Example example;
std::string exe_dir;

/* ---- loader callbacks ---- */

std::vector<std::string> log_lines;
std::vector<Write> writes;

// Stores the line as a std::string, so the record does not depend on the caller's buffer after the
// return.
void logged(const char *line) {
    std::printf("  log: %s\n", line);
    log_lines.push_back(line);
}

// A null name is recorded as an empty string, since a std::string cannot be built from null.
void written(uint32_t rva, uint32_t len, const char *name) { writes.push_back({rva, len, name ? name : ""}); }

// Both records are emptied first, so that afterwards they hold only what this one call wrote and
// logged. Lines from a registration refused earlier do not count against it.
int apply_plugin() {
    j5_apply_ctx ctx = sim_apply_context(sim_loader_log);
    writes.clear();
    log_lines.clear();
    return plugin.apply(&ctx);
}

/* ---- our own sections: what handlers run with, what readers get ---- */

uint16_t x87_control() {
    // The asm is volatile so that each call reads the control word anew instead of reusing an
    // earlier value.
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
uint32_t flags_now() {
    uint32_t f;
    // EFLAGS can only be read through the stack; pushfl and popl with a 32-bit register tie this
    // to a 32-bit build.
    asm volatile("pushfl\n\tpopl %0" : "=r"(f));
    return f;
}

// Called first in every writer and reader, before their own work can change the state. worst_fcw
// keeps the latest control word that differs from 0x037F, so a good call after a bad one does not
// hide it; df_seen sticks in the same way.
void HandlerEnv::note() {
    ++calls;
    uint16_t cw = x87_control();
    if (cw != 0x037F) worst_fcw = cw;
    // 0x400 is bit 10 of EFLAGS, the direction flag. Compiled code expects it clear on entry,
    // otherwise string instructions would run backwards.
    if (flags_now() & 0x400) df_seen = true;
}
HandlerEnv env;

Bytes rp4_payload, gst_payload;
std::vector<Delivery> rp4_seen, gst_seen;


extern "C" uint32_t J5_CDECL rp4_writer(uint8_t *dest, uint32_t capacity) {
    env.note();
    // Never writes more than the capacity: a 65536-byte payload with a capacity of 4096 stores and
    // returns 4096, while the default 6-byte payload is stored whole. A test that needs a large
    // section therefore has to register with a large capacity too.
    uint32_t n = (uint32_t)rp4_payload.size() < capacity ? (uint32_t)rp4_payload.size() : capacity;
    std::memcpy(dest, rp4_payload.data(), n);
    return n;
}
extern "C" void J5_CDECL rp4_reader(int status, const section_view *view) {
    env.note();
    rp4_seen.push_back(received(status, view));
}
extern "C" uint32_t J5_CDECL gst_writer(uint8_t *dest, uint32_t capacity) {
    env.note();
    uint32_t n = (uint32_t)gst_payload.size() < capacity ? (uint32_t)gst_payload.size() : capacity;
    std::memcpy(dest, gst_payload.data(), n);
    return n;
}
// The native and tail pointers are kept as plain integers, because the scenarios only compare them
// and take their difference. One entry is added per call, so the order in gst_seen is the order of
// the phases.
extern "C" int J5_CDECL gst_reader(int status, const section_view *view, void *native, void *tail, int commit) {
    env.note();
    Delivery d = received(status, view);
    d.native = (uintptr_t)native;
    d.tail = (uintptr_t)tail;
    d.commit = commit;
    gst_seen.push_back(d);
    return 1;
}


// Resets records, handler state and simulator settings, but not registrations or patched sites,
// which last for the whole process. Scenarios call it first and set their own payloads, words and
// settings afterwards, as it would overwrite them.
void fresh_round() {
    log_lines.clear();
    rp4_seen.clear();
    gst_seen.clear();
    env = HandlerEnv{};
    // The zero byte in the middle shows that sections travel by length: handling the data as a C
    // string would lose the last three bytes.
    rp4_payload = {'r', 'p', '4', 0, 1, 2};
    gst_payload = {'g', 's', 't', 9, 8};
    sim_record() = SimRecord{};
    sim_config() = SimConfig{};
    // With these words at 0 a save is neither skipped nor deferred; scenarios that need a deferred
    // close set one of them again.
    for (uint32_t w : {HOST_SAVE_SKIP_WORD, HOST_DEFER_WORD_A, HOST_DEFER_WORD_B}) put_word(sim_at(w), 0);
    fill_rp4_image(1);
}

std::string example_report() {
    char text[512] = "";
    example.report(text, sizeof text);
    return text;
}

/* The report line the example plugin gives for a section it received. */
std::string example_line(const char *label, const Section &s) {
    std::string shown;
    // Bytes outside printable ASCII become dots, so 41 00 42 shows as A.B. The text must match the
    // example's own report character for character, because callers search for the whole line.
    for (uint8_t c : s.data) shown += (c >= 0x20 && c < 0x7F) ? (char)c : '.';
    char line[256];
    snprintf(line, sizeof line, "%s: present, version %s, format %lu, %lu byte(s) \"%s\"", label, s.version.c_str(),
             (unsigned long)s.format, (unsigned long)s.data.size(), shown.c_str());
    return line;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

/* ---- start-up ---- */

bool load_modules() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A result as large as the buffer means the path was cut, and a cut path would give a wrong
    // folder.
    if (n == 0 || n >= sizeof self) return false;
    exe_dir.assign(self, n);
    exe_dir.erase(exe_dir.find_last_of("\\/") + 1);

    // Both callbacks are in place before the plugin is loaded, so that no line or write goes
    // unrecorded.
    sim_log_to(logged);
    sim_watch_writes(written);
    plugin = load_trailmark(exe_dir + "trailmark.j5p");
    plugin_module = (HMODULE)plugin.handle;
    expect(plugin_module != nullptr, "LoadLibraryA(trailmark.j5p) failed, error %lu", GetLastError());
    if (plugin_module == nullptr) return false;
    expect(plugin.apply && plugin.rp4_register && plugin.gst_register && plugin.metadata_io && plugin.diagnostics && plugin.manifest &&
               plugin.def_table && plugin.def_count,
           "one of trailmark's exports is missing");
    expect(pe_export_name(plugin_module) == "trailmark.j5p", "export directory names the module \"%s\"",
           pe_export_name(plugin_module).c_str());

    example.module = LoadLibraryA((exe_dir + "example_sections.dll").c_str());
    expect(example.module != nullptr, "LoadLibraryA(example_sections.dll) failed, error %lu", GetLastError());
    if (example.module == nullptr) return false;
    find(example.module, "J5_Apply", example.apply);
    find(example.module, "example_sections_report", example.report);
    expect(example.apply && example.report, "example_sections exports missing");
    return plugin.apply && plugin.rp4_register && plugin.gst_register && plugin.def_table && plugin.def_count &&
           example.apply && example.report;
}

// Needs J5_Apply done. The capacity limits only the host's two sections; the example chooses its
// own. The versions and formats given here are the ones the save and restore scenarios look for.
bool register_sections(uint32_t capacity) {
    bool ok = example.start() == 1;
    expect(ok, "starting the example after trailmark's J5_Apply failed");
    // &= does not short-circuit, so both registrations are tried even when an earlier step failed.
    ok &= plugin.rp4_register(1, "trail.rp4", "1.0", 7, capacity, rp4_writer, rp4_reader) == 1;
    ok &= plugin.gst_register(1, "trail.gst", "2", 9, capacity, gst_writer, gst_reader) == 1;
    expect(ok, "registering the host's own sections failed");
    return ok;
}

bool site_leads_to(const j5_def &d) {
    const uint8_t *site = sim_at(d.rva);
    uint8_t opcode = (d.kind == DEF_CALL) ? 0xE8 : 0xE9;
    // The displacement counts from the end of the 5-byte instruction. For a site at 0x401000 and a
    // displacement of 0xFFFB the target is 0x401005 + 0xFFFB = 0x411000. Unsigned 32-bit
    // arithmetic wraps, so a thunk below the site works as well.
    if (site[0] != opcode || SIM_BASE + d.rva + 5 + le32(site + 1) != (uint32_t)(uintptr_t)d.target) return false;
    // The patch itself takes 5 bytes; a row with a len of 7 must have NOPs at offsets 5 and 6, so
    // that no half of a displaced instruction is left behind.
    for (uint32_t i = 5; i < d.len; ++i)
        if (site[i] != 0x90) return false;
    return true;
}

/* ---- scenarios ---- */

void scenario_apply() {
    // Can only be tested before the first successful J5_Apply in this process, hence its place
    // ahead of apply_plugin.
    expect(example.start() == 0, "a registration before J5_Apply was accepted");
    int result = apply_plugin();
    expect(result == 1, "J5_Apply returned %d", result);
    expect(*plugin.def_count == 9, "j5_def_count is %u", *plugin.def_count);
    // The address range of the loaded DLL, with hi exclusive. A thunk outside it would mean that a
    // table entry does not point into this module.
    uintptr_t lo = (uintptr_t)plugin_module, hi = lo + pe_image_size(plugin_module);
    for (uint32_t i = 0; i < 9; ++i) {
        const j5_def &d = (*plugin.def_table)[i];
        expect(site_leads_to(d), "row %u (%s): the site does not lead to its thunk", i, d.name);
        expect((uintptr_t)d.target >= lo && (uintptr_t)d.target < hi, "row %u (%s): thunk %p outside the DLL", i,
               d.name, d.target);
        // Writes have to come in table order. The size test goes first, so that a missing write is
        // reported instead of read.
        expect(i < writes.size() && writes[i].rva == d.rva && writes[i].name == d.name,
               "row %u (%s) was not the %u-th write", i, d.name, i + 1);
    }
    expect(writes.size() == 9, "%u writes through the loader", (unsigned)writes.size());
    expect(log_lines.empty(), "J5_Apply logged something");
    // Leaves the sections registered for the scenarios after this one, which neither apply nor
    // register anything themselves.
    register_sections(4096);
}

// Follows one block out and back: save, check of the file by a reader that uses none of the
// plugin's code, then restore through the plugin. This way an error made equally by the plugin's
// writing and reading would still show.
void scenario_rp4_save_restore() {
    fresh_round();
    std::string path = file_in("career.rp4");
    sim_rp4_save(path, 0);
    Bytes file = read_all(path);
    expect(file.size() > RP4_BASE_SIZE, "no block behind the base (%u bytes)", (unsigned)file.size());
    // Without bytes behind the base there is nothing to parse, and the subtraction below would
    // give 0 or wrap to a huge size.
    if (file.size() <= RP4_BASE_SIZE) return;
    expect(std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) == 0, "native base changed");
    const char *why;
    std::vector<Section> list = sections_of(file.data() + RP4_BASE_SIZE, file.size() - RP4_BASE_SIZE, &why);
    expect(why == nullptr, "block unreadable: %s", why ? why : "");
    const Section *notes = find_section(list, "example.notes");
    const Section *own = find_section(list, "trail.rp4");
    expect(list.size() == 2 && notes && own, "block holds %u section(s), not example.notes and trail.rp4",
           (unsigned)list.size());
    if (!notes || !own) return;
    expect(own->data == rp4_payload && own->version == "1.0" && own->format == 7, "trail.rp4 section differs");
    char saved[96];
    // The logged byte count covers the whole block, headers included, so it has to equal
    // everything in the file behind the base.
    snprintf(saved, sizeof saved, "RP4 metadata saved: 2 section(s), %u bytes", (unsigned)(file.size() - RP4_BASE_SIZE));
    expect(log_lines.size() == 1 && log_lines[0] == saved, "log is not \"%s\"", saved);
    expect(sim_record().closes == 1, "host close ran %u times", sim_record().closes);

    sim_rp4_restore(path);
    expect(sim_record().restores == 1 && sim_record().restored_path == path, "host restore did not run after the plugin");
    expect(rp4_seen.size() == 1 && rp4_seen[0].status == STATUS_PRESENT && rp4_seen[0].data == rp4_payload &&
               rp4_seen[0].version == "1.0" && rp4_seen[0].format == 7,
           "trail.rp4 reader did not receive its section");
    std::string report = example_report();
    expect(contains(report, example_line("rp4 example.notes", *notes)), "example reader: %s", report.c_str());
    expect(std::string(notes->data.begin(), notes->data.end()).rfind("saved by example_sections, save ", 0) == 0,
           "example.notes holds something else");
    // fresh_round cleared env, so this covers the writer call of the save and the reader call of
    // the restore above.
    expect(!env.df_seen && env.worst_fcw == 0x037F, "a handler ran with DF set or x87 control word %#x", env.worst_fcw);
}

void scenario_deferred_save() {
    fresh_round();
    fill_rp4_image(2, 1);
    // A fixed part of 6312 bytes followed by 2 entries of 18 bytes, 6348 in all. The count 2 goes
    // at offset 6308, the last four bytes of the fixed part; it has to agree with the number of
    // entries.
    std::vector<uint8_t> trailing(6312 + 18 * 2, 0x5A);
    put_word(trailing.data() + 6308, 2);
    sim_config().rp4_extra = trailing;
    // A nonzero word makes the save wait: the host still writes its trailing content after the
    // base, and a block appended at once would end up in front of it or be overwritten.
    put_word(sim_at(HOST_DEFER_WORD_A), 1);
    std::string path = file_in("ghost.rp4");
    sim_rp4_save(path, 1);
    Bytes file = read_all(path);
    // The block is expected behind the base and the 6348 trailing bytes, not directly behind the
    // base.
    size_t native = RP4_BASE_SIZE + trailing.size();
    expect(file.size() > native, "no block behind the trailing content (%u bytes)", (unsigned)file.size());
    if (file.size() <= native) return;
    expect(std::memcmp(file.data() + RP4_BASE_SIZE, trailing.data(), trailing.size()) == 0, "trailing content changed");
    const char *why;
    std::vector<Section> list = sections_of(file.data() + native, file.size() - native, &why);
    expect(why == nullptr && find_section(list, "trail.rp4"), "block behind the close unreadable: %s", why ? why : "");

    sim_rp4_restore(path);
    expect(rp4_seen.size() == 1 && rp4_seen[0].status == STATUS_PRESENT && rp4_seen[0].data == rp4_payload,
           "reader did not receive the deferred block's section");
}

// Uses the second defer word, where the scenario before used the first. The append is pending when
// the close reports status 5, and it must then be dropped without a log line, leaving just the
// base.
void scenario_failed_close() {
    fresh_round();
    put_word(sim_at(HOST_DEFER_WORD_B), 4);
    sim_config().close_status = 5;
    std::string path = file_in("failed-close.rp4");
    sim_rp4_save(path, 0);
    expect(read_all(path).size() == RP4_BASE_SIZE, "a block was appended although the close failed");
    expect(log_lines.empty(), "something was logged");
}

void scenario_gst_save_load() {
    fresh_round();
    uint32_t native = fill_gst_image(3, 4);
    // The return value is the EDI the host code sees after the patched site. It must still point
    // at the GST image, as the instruction replaced by the patch would have left it.
    expect(sim_gst_capture() == SIM_BASE + HOST_GST_IMAGE, "the displaced MOV EDI was not redone");
    std::string path = file_in("slot.gst");
    int saved = sim_gst_save(path, native);
    expect(saved == (int)native, "native write returned %d", saved);
    Bytes file = read_all(path);
    expect(file.size() > native, "no block behind the GST data");
    if (file.size() <= native) return;
    expect(std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0, "native GST data changed");
    const char *why;
    std::vector<Section> list = sections_of(file.data() + native, file.size() - native, &why);
    const Section *state = find_section(list, "example.state");
    const Section *own = find_section(list, "trail.gst");
    expect(why == nullptr && state && own && own->data == gst_payload, "GST block: %s", why ? why : "sections differ");

    // Clears 200 bytes more than the native data, so that bytes from an earlier load cannot pass
    // for served ones and a block byte copied past the end would show up as nonzero.
    std::memset(sim_at(SIM_GST_READ_BUFFER), 0, native + 200);
    int32_t told = sim_gst_load(path);
    // The file on disk is longer than the native data; the host must be told the native size, or
    // it would take the block for part of its own data.
    expect(told == (int32_t)native, "host was told %d, not the native size %u", told, native);
    expect(sim_record().host_sizes == 0 && sim_record().host_reads == 0, "the host's size query or read ran");
    expect(std::memcmp(sim_at(SIM_GST_READ_BUFFER), file.data(), native) == 0, "served bytes differ");
    expect(sim_at(SIM_GST_READ_BUFFER)[native] == 0, "the block reached the host");
    expect(sim_record().commits == 1 && sim_record().commit_edx == 1, "commit: %u, EDX %u", sim_record().commits,
           sim_record().commit_edx);
    expect(gst_seen.size() == 2, "%u GST reader calls", (unsigned)gst_seen.size());
    if (gst_seen.size() == 2) {
        // In the probe phase only the distance between the two pointers is checked, 4448 bytes. In
        // the commit phase both must be the host's real target addresses.
        expect(gst_seen[0].commit == 0 && gst_seen[0].status == STATUS_PRESENT && gst_seen[0].data == gst_payload &&
                   gst_seen[0].tail - gst_seen[0].native == 4448,
               "probe phase differs");
        expect(gst_seen[1].commit == 1 && gst_seen[1].data == gst_payload &&
                   gst_seen[1].native == (uintptr_t)sim_addr(HOST_GST_TARGET) &&
                   gst_seen[1].tail == (uintptr_t)sim_addr(HOST_GST_TARGET_TAIL),
               "commit phase differs");
    }
    // A missing example.state was already reported above; this only avoids dereferencing null.
    if (state) {
        std::string report = example_report();
        expect(contains(report, example_line("gst example.state", *state)), "example reader: %s", report.c_str());
    }
}

// The order matters. The first scenario needs a process in which J5_Apply has not run; the second
// applies the patches and registers the sections, and the later ones build on that.
void run_main_scenarios() {
    run("a registration before J5_Apply reads none of its strings", scenario_before_apply);
    run("J5_Apply patches the nine sites into the DLL", scenario_apply);
    run("a registration of another abi reads none of its arguments", scenario_other_abi);
    run("RP4 save appends a block and restore delivers it", scenario_rp4_save_restore);
    run("deferred RP4 save appends after the close", scenario_deferred_save);
    run("failed close drops the deferred append", scenario_failed_close);
    run("GST save appends the captured block; load serves it in both phases", scenario_gst_save_load);
    run("plain GST file loads natively", scenario_plain_gst);
    run("native write from elsewhere passes through", scenario_pass_through);
    run("thunks keep registers, flags, x87 and SSE state", scenario_thunk_state);
    run("a registration from inside a reader reads none of its strings", scenario_inside_reader);
    run_loader_module_scenarios();
}

}  // namespace tier

using namespace tier;

int main(int argc, char **argv) {
    // Without buffering, the lines printed so far are not lost if a thunk crashes the process.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s main|registry|diskfull|kernel32|relocated|sharing DIR\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    work_dir = argv[2];
    // The host's range is taken before any plugin is loaded, so that no DLL can be placed there;
    // the site addresses depend on this fixed position.
    if (!sim_map_region()) {
        std::printf("FAIL host region at 0x%X\n", SIM_BASE + SIM_IMAGE_RVA);
        return 1;
    }
    sim_install();
    scenario_failures = 0;
    // Has to come before load_modules, because a DLL's address is settled when it is loaded.
    if (mode == "relocated" && !keep_off_preferred_base()) return 1;
    if (!load_modules()) {
        std::printf("FAIL loading the plugin and the example plugin\n");
        return 1;
    }

    if (mode == "main") {
        run_main_scenarios();
    } else if (mode == "relocated") {
        run("the DLL is relocated, the link records' start values are not", scenario_relocated);
        run_main_scenarios();
    } else if (mode == "sharing") {
        if (apply_plugin() != 1 || !register_sections(4096)) {
            std::printf("FAIL J5_Apply or registration\n");
            return 1;
        }
        run_sharing_scenarios();
    } else if (mode == "registry") {
        // The registry must be present before J5_Apply runs. This mode does not call apply_plugin
        // here; the accepting scenario has to leave the plugin applied and the sections registered
        // for the save and load scenarios after it.
        if (!load_registry()) {
            std::printf("FAIL version.dll beside the exe did not load (error %lu)\n", (unsigned long)GetLastError());
            return 1;
        }
        run("a rejecting registry fails J5_Apply at the restore entry", scenario_registry_rejects);
        run("an accepting registry takes both entry sites", scenario_registry_accepts);
        run("RP4 save and restore through the registry's continuation", scenario_rp4_save_restore);
        run("GST save and load through the registry's continuation", scenario_gst_save_load);
        run("native write from elsewhere passes through the registry", scenario_pass_through);
        run_loader_module_registry_scenarios();
    } else if (mode == "diskfull") {
        int applied = apply_plugin();
        // With the usual capacity of 4096 the writers would cut the 65536-byte payload, and the
        // block could then fit in the space left free.
        if (applied != 1 || !register_sections(BIG_CAPACITY)) {
            std::printf("FAIL J5_Apply or registration\n");
            return 1;
        }
        run("RP4 block that does not fit is cut back", scenario_disk_full_rp4);
        run("GST block that does not fit is cut back", scenario_disk_full_gst);
        // Both scenarios share the filler, so it is removed only after the second.
        DeleteFileA(file_in("filler").c_str());
    } else if (mode == "kernel32") {
        kernel32_answers();
        if (argc > 3) {
            // file_in builds its paths from work_dir, so changing it moves the filler and the test
            // file to the small volume.
            work_dir = argv[3];
            kernel32_full_volume();
        }
        return 0;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::printf("%s: %d scenario(s) passed, %d failed\n", mode.c_str(), passed_scenarios, failed_scenarios);
    return failed_scenarios == 0 && scenario_failures == 0 ? 0 : 1;
}
