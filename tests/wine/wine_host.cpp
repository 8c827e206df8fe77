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
#include "host/loader_abi.h"
#include "sections/trailmark_sections.h"
#include "tests/host/host_files.h"
#include "tests/host/sim/delivery.h"
#include "tests/host/sim/sim_host.h"
#include "tests/wine/relocation.h"
#include "tests/wine/tier.h"

bool sim_map_region();

namespace tier {

/* ---- reporting ---- */

int scenario_failures, failed_scenarios, passed_scenarios;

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
    return std::fclose(f) == 0 && ok;
}

uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

/* ---- the block, read independently of the plugin ---- */

uint32_t crc32_bitwise(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Section {
    std::string name, version;
    uint32_t format;
    Bytes data;
};

/* Sections of the block at `at`, or an empty list with *why set. */
std::vector<Section> sections_of(const uint8_t *at, size_t available, const char **why) {
    std::vector<Section> out;
    *why = nullptr;
    if (available < 24 || std::memcmp(at, "J5RPMETA", 8) != 0) return *why = "no magic", out;
    uint32_t size = le32(at + 12), count = le32(at + 16);
    if (le32(at + 8) != 1 || size != available) return *why = "version or size word wrong", out;
    if (le32(at + 20) != crc32_bitwise(at + 24, size - 24)) return *why = "CRC differs from CRC-32", out;
    size_t pos = 24;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 72 > size) return *why = "section header past the end", std::vector<Section>{};
        Section s;
        s.name.assign((const char *)at + pos, strnlen((const char *)at + pos, 32));
        s.version.assign((const char *)at + pos + 32, strnlen((const char *)at + pos + 32, 32));
        s.format = le32(at + pos + 64);
        uint32_t length = le32(at + pos + 68);
        if (pos + 72 + length > size) return *why = "section data past the end", std::vector<Section>{};
        s.data.assign(at + pos + 72, at + pos + 72 + length);
        out.push_back(s);
        pos += 72 + length;
    }
    if (pos != size) return *why = "sections do not end at the block's size", std::vector<Section>{};
    return out;
}

const Section *find_section(const std::vector<Section> &list, const char *name) {
    for (const Section &s : list)
        if (s.name == name) return &s;
    return nullptr;
}

/* ---- the plugin, loaded as a loader loads it ---- */

struct Plugin {
    HMODULE module = nullptr;
    int(J5_CDECL *apply)(const j5_apply_ctx *) = nullptr;
    J5RP4_Register_fn rp4_register = nullptr;
    J5GST_RegisterMetadata_fn gst_register = nullptr;
    J5GST_GetMetadataIO_fn metadata_io = nullptr;
    const uint32_t *manifest = nullptr;
    const j5_def *const *def_table = nullptr;
    const uint32_t *def_count = nullptr;
};

struct Example {
    HMODULE module = nullptr;
    int(J5_CDECL *init)(void) = nullptr;
    unsigned(J5_CDECL *report)(char *, unsigned) = nullptr;
};

Plugin plugin;
Example example;
std::string exe_dir;

template <typename T> void find(HMODULE module, const char *name, T &slot) {
    slot = (T)(void *)GetProcAddress(module, name);
}

/* The module name the export directory gives, or "". */
std::string export_name(HMODULE module) {
    const uint8_t *base = (const uint8_t *)module;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return "";
    const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + dir.VirtualAddress);
    return (const char *)(base + exports->Name);
}

uint32_t image_size(HMODULE module) {
    const uint8_t *base = (const uint8_t *)module;
    return ((const IMAGE_NT_HEADERS32 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew))->OptionalHeader.SizeOfImage;
}

/* ---- loader callbacks ---- */

std::vector<std::string> log_lines;
struct Write {
    uint32_t rva, len;
    std::string name;
};
std::vector<Write> writes;

extern "C" void J5_CDECL loader_log(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::printf("  log: %s\n", text);
    log_lines.push_back(text);
}

extern "C" int J5_CDECL loader_write(uint32_t rva, const void *bytes, uint32_t len, const char *name) {
    writes.push_back({rva, len, name ? name : ""});
    if (rva < SIM_IMAGE_RVA || rva >= HOST_REGION_SIZE || len > HOST_REGION_SIZE - rva) return 0;
    std::memcpy(sim_at(rva), bytes, len);
    FlushInstructionCache(GetCurrentProcess(), sim_at(rva), len);
    return 1;
}

int apply_plugin() {
    j5_apply_ctx ctx{};
    ctx.abi = J5_APPLY_ABI;
    ctx.base = SIM_BASE;
    ctx.write = loader_write;
    ctx.log = loader_log;
    writes.clear();
    log_lines.clear();
    return plugin.apply(&ctx);
}

/* ---- our own sections: what handlers run with, what readers get ---- */

uint16_t x87_control() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
uint32_t flags_now() {
    uint32_t f;
    asm volatile("pushfl\n\tpopl %0" : "=r"(f));
    return f;
}

struct HandlerEnv {
    int calls = 0;
    uint16_t worst_fcw = 0x037F; /* a control word other than FNINIT's, if seen */
    bool df_seen = false;
    void note() {
        ++calls;
        uint16_t cw = x87_control();
        if (cw != 0x037F) worst_fcw = cw;
        if (flags_now() & 0x400) df_seen = true;
    }
};
HandlerEnv env;

Bytes rp4_payload, gst_payload;
std::vector<Delivery> rp4_seen, gst_seen;


extern "C" uint32_t J5_CDECL rp4_writer(uint8_t *dest, uint32_t capacity) {
    env.note();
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
extern "C" int J5_CDECL gst_reader(int status, const section_view *view, void *native, void *tail, int commit) {
    env.note();
    Delivery d = received(status, view);
    d.native = (uintptr_t)native;
    d.tail = (uintptr_t)tail;
    d.commit = commit;
    gst_seen.push_back(d);
    return 1;
}

const uint32_t BIG_CAPACITY = 0x10000;

void fresh_round() {
    log_lines.clear();
    rp4_seen.clear();
    gst_seen.clear();
    env = HandlerEnv{};
    rp4_payload = {'r', 'p', '4', 0, 1, 2};
    gst_payload = {'g', 's', 't', 9, 8};
    sim_record() = SimRecord{};
    sim_config() = SimConfig{};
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
    if (n == 0 || n >= sizeof self) return false;
    exe_dir.assign(self, n);
    exe_dir.erase(exe_dir.find_last_of("\\/") + 1);

    plugin.module = LoadLibraryA((exe_dir + "trailmark.j5p").c_str());
    expect(plugin.module != nullptr, "LoadLibraryA(trailmark.j5p) failed, error %lu", GetLastError());
    if (plugin.module == nullptr) return false;
    find(plugin.module, "J5_Apply", plugin.apply);
    find(plugin.module, "J5RP4_Register", plugin.rp4_register);
    find(plugin.module, "J5GST_RegisterMetadata", plugin.gst_register);
    find(plugin.module, "J5GST_GetMetadataIO", plugin.metadata_io);
    find(plugin.module, "j5_manifest_data", plugin.manifest);
    find(plugin.module, "j5_def_table", plugin.def_table);
    find(plugin.module, "j5_def_count", plugin.def_count);
    expect(plugin.apply && plugin.rp4_register && plugin.gst_register && plugin.metadata_io && plugin.manifest &&
               plugin.def_table && plugin.def_count,
           "one of the seven exports is missing");
    expect(export_name(plugin.module) == "trailmark.j5p", "export directory names the module \"%s\"",
           export_name(plugin.module).c_str());

    example.module = LoadLibraryA((exe_dir + "example_sections.dll").c_str());
    expect(example.module != nullptr, "LoadLibraryA(example_sections.dll) failed, error %lu", GetLastError());
    if (example.module == nullptr) return false;
    find(example.module, "example_sections_init", example.init);
    find(example.module, "example_sections_report", example.report);
    expect(example.init && example.report, "example_sections exports missing");
    return plugin.apply && plugin.rp4_register && plugin.gst_register && plugin.def_table && plugin.def_count &&
           example.init && example.report;
}

bool register_sections(uint32_t capacity) {
    bool ok = example.init() == 1;
    expect(ok, "example_sections_init after J5_Apply returned 0");
    ok &= plugin.rp4_register(1, "trail.rp4", "1.0", 7, capacity, rp4_writer, rp4_reader) == 1;
    ok &= plugin.gst_register(1, "trail.gst", "2", 9, capacity, gst_writer, gst_reader) == 1;
    expect(ok, "registering the host's own sections failed");
    return ok;
}

bool site_leads_to(const j5_def &d) {
    const uint8_t *site = sim_at(d.rva);
    uint8_t opcode = (d.kind == DEF_CALL) ? 0xE8 : 0xE9;
    if (site[0] != opcode || SIM_BASE + d.rva + 5 + le32(site + 1) != (uint32_t)(uintptr_t)d.target) return false;
    for (uint32_t i = 5; i < d.len; ++i)
        if (site[i] != 0x90) return false;
    return true;
}

/* ---- scenarios ---- */

void scenario_apply() {
    expect(example.init() == 0, "a registration before J5_Apply was accepted");
    int result = apply_plugin();
    expect(result == 1, "J5_Apply returned %d", result);
    expect(*plugin.def_count == 9, "j5_def_count is %u", *plugin.def_count);
    uintptr_t lo = (uintptr_t)plugin.module, hi = lo + image_size(plugin.module);
    for (uint32_t i = 0; i < 9; ++i) {
        const j5_def &d = (*plugin.def_table)[i];
        expect(site_leads_to(d), "row %u (%s): the site does not lead to its thunk", i, d.name);
        expect((uintptr_t)d.target >= lo && (uintptr_t)d.target < hi, "row %u (%s): thunk %p outside the DLL", i,
               d.name, d.target);
        expect(i < writes.size() && writes[i].rva == d.rva && writes[i].name == d.name,
               "row %u (%s) was not the %u-th write", i, d.name, i + 1);
    }
    expect(writes.size() == 9, "%u writes through the loader", (unsigned)writes.size());
    expect(log_lines.empty(), "J5_Apply logged something");
    register_sections(4096);
}

void scenario_rp4_save_restore() {
    fresh_round();
    std::string path = file_in("career.rp4");
    sim_rp4_save(path, 0);
    Bytes file = read_all(path);
    expect(file.size() > RP4_BASE_SIZE, "no block behind the base (%u bytes)", (unsigned)file.size());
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
    expect(!env.df_seen && env.worst_fcw == 0x037F, "a handler ran with DF set or x87 control word %#x", env.worst_fcw);
}

void scenario_deferred_save() {
    fresh_round();
    fill_rp4_image(2, 1);
    std::vector<uint8_t> trailing(6312 + 18 * 2, 0x5A);
    put_word(trailing.data() + 6308, 2);
    sim_config().rp4_extra = trailing;
    put_word(sim_at(HOST_DEFER_WORD_A), 1);
    std::string path = file_in("ghost.rp4");
    sim_rp4_save(path, 1);
    Bytes file = read_all(path);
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

    std::memset(sim_at(SIM_GST_READ_BUFFER), 0, native + 200);
    int32_t told = sim_gst_load(path);
    expect(told == (int32_t)native, "host was told %d, not the native size %u", told, native);
    expect(sim_record().host_sizes == 0 && sim_record().host_reads == 0, "the host's size query or read ran");
    expect(std::memcmp(sim_at(SIM_GST_READ_BUFFER), file.data(), native) == 0, "served bytes differ");
    expect(sim_at(SIM_GST_READ_BUFFER)[native] == 0, "the block reached the host");
    expect(sim_record().commits == 1 && sim_record().commit_edx == 1, "commit: %u, EDX %u", sim_record().commits,
           sim_record().commit_edx);
    expect(gst_seen.size() == 2, "%u GST reader calls", (unsigned)gst_seen.size());
    if (gst_seen.size() == 2) {
        expect(gst_seen[0].commit == 0 && gst_seen[0].status == STATUS_PRESENT && gst_seen[0].data == gst_payload &&
                   gst_seen[0].tail - gst_seen[0].native == 4448,
               "probe phase differs");
        expect(gst_seen[1].commit == 1 && gst_seen[1].data == gst_payload &&
                   gst_seen[1].native == (uintptr_t)sim_addr(HOST_GST_TARGET) &&
                   gst_seen[1].tail == (uintptr_t)sim_addr(HOST_GST_TARGET_TAIL),
               "commit phase differs");
    }
    if (state) {
        std::string report = example_report();
        expect(contains(report, example_line("gst example.state", *state)), "example reader: %s", report.c_str());
    }
}

void scenario_plain_gst() {
    fresh_round();
    uint32_t native = fill_gst_image(2, 5);
    std::string path = file_in("plain.gst");
    write_all(path, sim_at(HOST_GST_IMAGE), native);
    expect(sim_gst_load(path) == (int32_t)native, "plain GST load size");
    expect(sim_record().host_sizes == 1 && sim_record().host_reads == 1, "the host did not size and read itself");
    expect(gst_seen.size() == 1 && gst_seen[0].status == STATUS_ABSENT && gst_seen[0].commit == 1,
           "readers were not told the section is absent");
}

sim_cpu default_cpu() {
    sim_cpu c{};
    asm volatile("fxsave %0" : "=m"(c.fx));
    c.eflags = 0x202;
    return c;
}

void scenario_pass_through() {
    fresh_round();
    uint32_t native = fill_gst_image(1, 7);
    sim_gst_capture(); /* a snapshot exists, yet this write must not get it */
    std::string path = file_in("other.gst");
    sim_cpu in = default_cpu(), out{};
    in.eax = (uint32_t)(uintptr_t)path.c_str();
    in.ebx = native;
    in.ecx = sim_addr(HOST_GST_IMAGE);
    sim_probe(sim_addr(HOST_RVA_NATIVE_WRITE), &in, &out, 0);
    expect(out.eax == native, "native write returned %u", out.eax);
    Bytes file = read_all(path);
    expect(file.size() == native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0,
           "the file is not the native write alone (%u bytes)", (unsigned)file.size());
    expect(sim_record().writes.size() == 1, "native write ran %u times", (unsigned)sim_record().writes.size());
}

/* ---- processor state across the thunks ---- */

/* FXSAVE image offsets. */
enum { FX_FCW = 0, FX_FSW = 2, FX_FTW = 4, FX_MXCSR = 24, FX_ST = 32, FX_XMM = 160 };

void put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

const uint32_t EFLAGS_AC = 1u << 18, EFLAGS_ID = 1u << 21;
/* The arithmetic flags, DF, and the system flags that user code can set and
   POPFD restores. */
const uint32_t COMPARED_FLAGS = 0x0CD5 | EFLAGS_AC | EFLAGS_ID;

/* Host state no handler uses: x87 rounding up at 53-bit precision with
   three values on the stack, SSE rounding up, patterned XMM registers, and
   DF, CF, ZF, SF, OF, AC and ID set. */
sim_cpu odd_cpu() {
    sim_cpu c = default_cpu();
    put16(c.fx + FX_FCW, 0x0A7F);
    put16(c.fx + FX_FSW, 5u << 11); /* TOP = 5: physical registers 5..7 hold ST0..ST2 */
    c.fx[FX_FTW] = 0xE0;
    std::memset(c.fx + FX_ST, 0, 128);
    const long double values[3] = {1.5L, -3.14159265358979323846L, 1e300L};
    for (int i = 0; i < 3; ++i) std::memcpy(c.fx + FX_ST + 16 * i, &values[i], 10);
    uint32_t mxcsr = 0x5F80;
    std::memcpy(c.fx + FX_MXCSR, &mxcsr, 4);
    for (int i = 0; i < 128; ++i) c.fx[FX_XMM + i] = (uint8_t)(0xA5 ^ (i * 29));
    c.edi = 0xD1D1D1D1;
    c.esi = 0x51515151;
    c.ebp = 0xB0B0B0B0;
    c.ebx = 0xB1B1B1B1;
    c.edx = 0xD0D0D0D0;
    c.ecx = 0xC1C1C1C1;
    c.eax = 0xA1A1A1A1;
    c.eflags = 0x0202 | 0x0400 | 0x0800 | 0x0080 | 0x0040 | 0x0001 | EFLAGS_AC | EFLAGS_ID;
    return c;
}

/* What the host's x87/SSE registers hold, as the test compares them. */
bool same_fpu(const uint8_t *a, const uint8_t *b, char *diff, size_t n) {
    struct Field {
        const char *name;
        int at, size;
    };
    static const Field fields[] = {{"FCW", FX_FCW, 2}, {"FSW", FX_FSW, 2}, {"FTW", FX_FTW, 1}, {"MXCSR", FX_MXCSR, 4},
                                   {"ST0", FX_ST, 10}, {"ST1", FX_ST + 16, 10}, {"ST2", FX_ST + 32, 10},
                                   {"ST3", FX_ST + 48, 10}, {"ST4", FX_ST + 64, 10}, {"ST5", FX_ST + 80, 10},
                                   {"ST6", FX_ST + 96, 10}, {"ST7", FX_ST + 112, 10}, {"XMM0-7", FX_XMM, 128}};
    for (const Field &f : fields)
        if (std::memcmp(a + f.at, b + f.at, f.size) != 0) return snprintf(diff, n, "%s", f.name), false;
    return true;
}

struct Probe {
    std::string rp4_with_block, gst_plain, gst_with_block, write_target;
    char frame[0x200];
    uint32_t gst_native;
};
Probe probe;

enum : uint32_t { ALL_FLAGS = 0xFFFFFFFFu, DF_ONLY = 0x400u };

struct ThunkCase {
    const char *name;
    uint32_t rva;
    uint32_t flags_kept;   /* flags the host code around the site leaves alone */
    bool handler_callback; /* the handler calls one of our writers or readers */
    void (*setup)(sim_cpu &in, sim_cpu &want);
};

uint32_t frame_ebp() { return (uint32_t)(uintptr_t)(probe.frame + 0x108); }

const ThunkCase thunk_cases[] = {
    {"capture (JMP, MOV EDI redone)", HOST_RVA_GST_CAPTURE, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &want) { want.edi = SIM_BASE + HOST_GST_IMAGE; }},
    {"restore entry (JMP through the continuation)", HOST_RVA_RP4_RESTORE, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &) {
         std::strncpy((char *)sim_at(HOST_RESTORE_PATH), probe.rp4_with_block.c_str(), 259);
     }},
    {"size query, host answers", HOST_RVA_GST_SIZE_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) {
         in.eax = want.eax = (uint32_t)(uintptr_t)probe.gst_plain.c_str();
         want.eax = (uint32_t)read_all(probe.gst_plain).size();
     }},
    {"size query, plugin answers", HOST_RVA_GST_SIZE_CALL, ALL_FLAGS, true,
     [](sim_cpu &in, sim_cpu &want) {
         in.eax = (uint32_t)(uintptr_t)probe.gst_with_block.c_str();
         want.eax = probe.gst_native;
     }},
    {"read, plugin serves", HOST_RVA_GST_READ_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) { in.edx = want.edx = sim_addr(SIM_GST_READ_BUFFER); }},
    {"commit (JMP, MOV EDX redone)", HOST_RVA_GST_COMMIT, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &want) { want.edx = 1; }},
    {"native write from elsewhere", HOST_RVA_NATIVE_WRITE, DF_ONLY, false,
     [](sim_cpu &in, sim_cpu &want) {
         in.eax = want.eax = (uint32_t)(uintptr_t)probe.write_target.c_str();
         in.ebx = want.ebx = 100;
         in.ecx = want.ecx = sim_addr(HOST_GST_IMAGE);
         want.eax = 100;
     }},
    {"RP4 base write (nested CALL)", HOST_RVA_RP4_BASE_CALL, DF_ONLY, true,
     [](sim_cpu &in, sim_cpu &want) {
         std::string path = file_in("probe-base.rp4");
         std::strncpy(probe.frame, path.c_str(), 0x100);
         in.ebp = want.ebp = frame_ebp();
         in.eax = (uint32_t)(uintptr_t)probe.frame;
         in.ebx = want.ebx = RP4_BASE_SIZE;
         in.ecx = want.ecx = sim_addr(HOST_RP4_IMAGE);
         want.eax = RP4_BASE_SIZE;
     }},
    {"RP4 career close (nested CALL)", HOST_RVA_RP4_CAREER_CLOSE_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) {
         in.ebp = want.ebp = frame_ebp();
         want.eax = 0;
     }},
};

void scenario_thunk_state() {
    fresh_round();
    probe.rp4_with_block = file_in("probe.rp4");
    sim_rp4_save(probe.rp4_with_block, 2);
    probe.gst_native = fill_gst_image(2, 9);
    probe.gst_plain = file_in("probe-plain.gst");
    write_all(probe.gst_plain, sim_at(HOST_GST_IMAGE), probe.gst_native);
    probe.gst_with_block = file_in("probe.gst");
    sim_gst_capture();
    sim_gst_save(probe.gst_with_block, probe.gst_native);
    probe.write_target = file_in("probe-write.bin");
    expect(read_all(probe.rp4_with_block).size() > RP4_BASE_SIZE && read_all(probe.gst_with_block).size() > probe.gst_native,
           "files with blocks for the probe were not made");

    unsigned alignments = 0;
    for (uint32_t skew : {0u, 4u, 8u, 12u}) {
        for (const ThunkCase &c : thunk_cases) {
            sim_cpu in = odd_cpu(), want, out{};
            want = in;
            c.setup(in, want);
            env = HandlerEnv{};
            sim_probe(sim_addr(c.rva), &in, &out, skew);
            alignments |= 1u << (out.esp_at_call & 15);
            const char *regs[] = {"EDI", "ESI", "EBP", "ESP", "EBX", "EDX", "ECX", "EAX"};
            const uint32_t *got = &out.edi, *wanted = &want.edi;
            for (int r = 0; r < 8; ++r)
                if (r != 3)
                    expect(got[r] == wanted[r], "%s, ESP%%16=%u: %s %#x, want %#x", c.name, out.esp_at_call & 15,
                           regs[r], got[r], wanted[r]);
            expect(out.esp == out.esp_at_call, "%s, ESP%%16=%u: stack moved by %d", c.name, out.esp_at_call & 15,
                   (int)(out.esp - out.esp_at_call));
            expect(((out.eflags ^ in.eflags) & c.flags_kept & COMPARED_FLAGS) == 0, "%s, ESP%%16=%u: EFLAGS %#x, were %#x",
                   c.name, out.esp_at_call & 15, out.eflags, in.eflags);
            char diff[16];
            expect(same_fpu(in.fx, out.fx, diff, sizeof diff), "%s, ESP%%16=%u: %s changed", c.name,
                   out.esp_at_call & 15, diff);
            if (c.handler_callback)
                expect(env.calls > 0 && env.worst_fcw == 0x037F && !env.df_seen,
                       "%s, ESP%%16=%u: %d callback(s); they ran with x87 control word %#x%s", c.name,
                       out.esp_at_call & 15, env.calls, env.worst_fcw, env.df_seen ? " and DF set" : "");
        }
    }
    expect(alignments == 0x1111u, "ESP alignments tried: mask %#x, want all four of 0, 4, 8, 12", alignments);
    expect(read_all(file_in("probe-base.rp4")).size() > RP4_BASE_SIZE, "the base write through the probe got no block");
}

/* ---- registry beside the exe ---- */

struct Registry {
    HMODULE module = nullptr;
    void(__cdecl *configure)(uintptr_t, int, int) = nullptr;
    int(__cdecl *calls)(void) = nullptr;
    const j5_def *(__cdecl *last)(void) = nullptr;
};
Registry registry;

bool only_rows_written(std::initializer_list<uint32_t> rows) {
    if (writes.size() != rows.size()) return false;
    size_t i = 0;
    for (uint32_t row : rows)
        if (writes[i++].name != (*plugin.def_table)[row].name) return false;
    return true;
}

void scenario_registry_rejects() {
    registry.configure(SIM_BASE, 1, 0);
    int result = apply_plugin();
    expect(result == 0, "J5_Apply returned %d with a rejecting registry", result);
    expect(registry.calls() == 1, "registry asked %d times", registry.calls());
    expect(log_lines.size() == 1 && log_lines[0] == "shared hook rp4-meta.restore: registry rejected registration",
           "log: %s", log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    expect(only_rows_written({0, 1, 2}), "the loader wrote %u patches, not rows 0 to 2", (unsigned)writes.size());
}

void scenario_registry_accepts() {
    sim_install(); /* the host code as shipped, before any patch */
    registry.configure(SIM_BASE, 1, 1);
    int result = apply_plugin();
    expect(result == 1, "J5_Apply returned %d with an accepting registry", result);
    expect(registry.calls() == 2 && registry.last() == &(*plugin.def_table)[4], "registry asked %d times",
           registry.calls());
    expect(only_rows_written({0, 1, 2, 5, 6, 7, 8}), "the plugin wrote an entry site itself (%u writes)",
           (unsigned)writes.size());
    for (uint32_t row : {3u, 4u}) {
        const j5_def &d = (*plugin.def_table)[row];
        expect(site_leads_to(d), "row %u: the registry's jump does not reach the thunk", row);
        uintptr_t next = d.link->next;
        expect(next != SIM_BASE + d.rva &&
                   std::memcmp((const void *)next, d.rva == HOST_RVA_RP4_RESTORE ? "\x53\x51\x56\x57\x55" : "\x51\x56\x57\x83\xec\x0c", d.len) == 0,
               "row %u: the continuation does not start with the displaced bytes", row);
    }
    expect(log_lines.empty(), "J5_Apply logged something");
    register_sections(4096);
}

/* ---- a nearly full volume ---- */

const DWORD PAGE = 4096;

/* Fills the volume of work_dir with a filler file, then gives back `leave`
   bytes (rounded up to pages). Returns false when that cannot be done. */
bool leave_free(uint32_t leave, DWORD *full_error) {
    std::string path = file_in("filler");
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    SetFilePointer(f, 0, nullptr, FILE_END);
    Bytes chunk(65536, 0xEE);
    for (DWORD size : {65536ul, 4096ul, 1ul}) {
        for (;;) {
            DWORD done = 0;
            BOOL ok = WriteFile(f, chunk.data(), size, &done, nullptr);
            if (!ok) *full_error = GetLastError();
            if (!ok || done != size) break;
        }
    }
    LARGE_INTEGER end;
    GetFileSizeEx(f, &end);
    uint32_t give = (leave + PAGE - 1) / PAGE * PAGE;
    bool ok = end.QuadPart > give && SetFilePointer(f, (LONG)(end.QuadPart - give), nullptr, FILE_BEGIN) !=
                                         INVALID_SET_FILE_POINTER &&
              SetEndOfFile(f);
    CloseHandle(f);
    return ok;
}

void scenario_disk_full_rp4() {
    fresh_round();
    rp4_payload.assign(BIG_CAPACITY, 0x3C);
    DWORD full_error = 0;
    bool room = leave_free(RP4_BASE_SIZE + 2 * PAGE, &full_error);
    expect(room, "could not fill the volume to leave room for the base only");
    if (!room) return;
    std::printf("  volume full: WriteFile error %lu\n", (unsigned long)full_error);
    std::string path = file_in("full.rp4");
    sim_rp4_save(path, 2);
    Bytes file = read_all(path);
    expect(file.size() == RP4_BASE_SIZE, "file is %u bytes, not cut back to the native %u", (unsigned)file.size(),
           RP4_BASE_SIZE);
    expect(file.size() >= RP4_BASE_SIZE && std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) == 0,
           "native content changed");
    expect(log_lines.size() == 1 && log_lines[0].rfind("RP4 metadata write failed: ", 0) == 0,
           "log: %s", log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    if (log_lines.size() == 1 && log_lines[0] == "RP4 metadata write failed: 0")
        std::printf("  note: the code logged is 0: WriteFile stored part of the block and reported success\n");

    sim_rp4_restore(path);
    expect(rp4_seen.size() == 1 && rp4_seen[0].status == STATUS_ABSENT, "restore of the cut-back file: status %d",
           rp4_seen.empty() ? 9 : rp4_seen[0].status);
    DeleteFileA(path.c_str());
}

void scenario_disk_full_gst() {
    fresh_round();
    gst_payload.assign(BIG_CAPACITY, 0x4D);
    uint32_t native = fill_gst_image(1000, 3);
    DWORD full_error = 0;
    bool room = leave_free(native + PAGE, &full_error);
    expect(room, "could not fill the volume to leave room for the GST data only");
    if (!room) return;
    sim_gst_capture();
    std::string path = file_in("full.gst");
    int saved = sim_gst_save(path, native);
    expect(saved == (int)native, "native GST write returned %d", saved);
    Bytes file = read_all(path);
    expect(file.size() == native && std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native) == 0,
           "file is %u bytes, not the native %u", (unsigned)file.size(), native);
    expect(log_lines.size() == 1 && log_lines[0] == "GST metadata append failed: " + path, "log: %s",
           log_lines.empty() ? "(nothing)" : log_lines[0].c_str());
    expect(sim_gst_load(path) == (int32_t)native && sim_record().host_reads == 1, "the cut-back file did not load natively");
    DeleteFileA(path.c_str());
}

/* ---- how kernel32 answers, for comparison with the POSIX stand-in ---- */

void show(const char *what, unsigned long value, DWORD error) {
    std::printf("  %-58s -> %lu, GetLastError %lu\n", what, value, (unsigned long)error);
}

void kernel32_answers() {
    std::string path = file_in("k32.bin");
    Bytes ten(10, 1);
    write_all(path, ten.data(), ten.size());
    HANDLE h;

    SetLastError(0);
    h = CreateFileA(file_in("missing.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA missing file", h == INVALID_HANDLE_VALUE, GetLastError());
    h = CreateFileA(file_in("nodir\\x.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA in a missing folder", h == INVALID_HANDLE_VALUE, GetLastError());
    h = CreateFileA(work_dir.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA on a folder", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA share READ while another handle writes", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    CloseHandle(writer);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    show("CreateFileA for writing while a reader shares READ only", h == INVALID_HANDLE_VALUE, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    CloseHandle(reader);

    h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetLastError(0);
    DWORD pos = SetFilePointer(h, 100, nullptr, FILE_BEGIN);
    show("SetFilePointer 100 on a 10-byte file", pos, GetLastError());
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    show("  file size after that seek", (unsigned long)size.QuadPart, 0);
    uint8_t b[4];
    DWORD got = 99;
    BOOL ok = ReadFile(h, b, 4, &got, nullptr);
    show("  ReadFile 4 bytes there (result; count below)", ok, GetLastError());
    show("  bytes read", got, 0);
    SetLastError(0);
    pos = SetFilePointer(h, -5, nullptr, FILE_BEGIN);
    show("SetFilePointer -5 from the start", pos, GetLastError());
    SetLastError(0);
    pos = SetFilePointer(h, (LONG)0x80000000u, nullptr, FILE_BEGIN);
    show("SetFilePointer 0x80000000 without a high word", pos, GetLastError());
    SetLastError(0);
    LONG high = 0;
    pos = SetFilePointer(h, (LONG)0x80000000u, &high, FILE_BEGIN);
    show("SetFilePointer 0x80000000 with a high word of 0", pos, GetLastError());
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SetLastError(0);
    ok = WriteFile(h, ten.data(), 0, &got, nullptr);
    show("WriteFile of 0 bytes", ok, GetLastError());
    CloseHandle(h);

    char small[8];
    SetLastError(0);
    DWORD n = GetModuleFileNameA(nullptr, small, sizeof small);
    show("GetModuleFileNameA into 8 bytes", n, GetLastError());
    std::printf("  %-58s    \"%.8s\", byte 7 is %d\n", "  buffer", small, small[7]);
    char full[MAX_PATH];
    n = GetModuleFileNameA(nullptr, full, sizeof full);
    std::printf("  %-58s    \"%s\"\n", "GetModuleFileNameA", full);
    SetLastError(0);
    n = GetModuleFileNameA(nullptr, small, 0);
    show("GetModuleFileNameA into 0 bytes", n, GetLastError());

    SetLastError(0);
    HMODULE m = GetModuleHandleA("no-such-module.dll");
    show("GetModuleHandleA of a module not loaded", m == nullptr, GetLastError());
    SetLastError(0);
    std::string fwd = exe_dir + "trailmark.j5p";
    for (char &c : fwd)
        if (c == '\\') c = '/';
    m = GetModuleHandleA(fwd.c_str());
    show("GetModuleHandleA of the plugin by a path with slashes", m == plugin.module, GetLastError());

    void *mem = VirtualAlloc(nullptr, 10, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    SetLastError(0);
    ok = VirtualFree(mem, 10, MEM_RELEASE);
    show("VirtualFree with a size and MEM_RELEASE", ok, GetLastError());
    ok = VirtualFree(mem, 0, MEM_RELEASE);
    show("VirtualFree(p, 0, MEM_RELEASE)", ok, GetLastError());
    void *zero = HeapAlloc(GetProcessHeap(), 0, 0);
    show("HeapAlloc of 0 bytes gives a block", zero != nullptr, 0);
    HeapFree(GetProcessHeap(), 0, zero);
    DeleteFileA(path.c_str());
}

/* WriteFile on a volume with two pages left. */
void kernel32_full_volume() {
    DWORD full_error = 0;
    if (!leave_free(2 * PAGE, &full_error)) {
        std::printf("  could not fill the volume\n");
        return;
    }
    show("WriteFile 64-KiB chunks until the volume is full (last error)", 0, full_error);
    std::string path = file_in("k32-full.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    Bytes data(5 * PAGE, 0x11);
    DWORD done = 0;
    SetLastError(0);
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &done, nullptr);
    show("WriteFile 5 pages with 2 pages free (result)", ok, GetLastError());
    show("  bytes reported written", done, 0);
    SetLastError(0);
    ok = WriteFile(h, data.data(), (DWORD)data.size() - done, &done, nullptr);
    show("  WriteFile of the rest (result)", ok, GetLastError());
    show("  bytes reported written", done, 0);
    CloseHandle(h);
    DeleteFileA(path.c_str());
    DeleteFileA(file_in("filler").c_str());
}

/* ---- the DLL away from its preferred base ---- */

PreferredRange preferred;

bool inside_module(const void *p) {
    uintptr_t lo = (uintptr_t)plugin.module, at = (uintptr_t)p;
    return at >= lo && at < lo + image_size(plugin.module);
}

/* Runs before J5_Apply: the loader applied the base relocations, and the
   link records' start values, plain numbers, did not move with them. */
void scenario_relocated() {
    uintptr_t at = (uintptr_t)plugin.module;
    std::printf("  preferred base %#lx, loaded at %#lx\n", (unsigned long)preferred.base, (unsigned long)at);
    expect(at != preferred.base && (at + image_size(plugin.module) <= preferred.base || at >= preferred.base + preferred.size),
           "the DLL overlaps its reserved preferred range");
    const j5_def *rows = *plugin.def_table;
    expect(inside_module(plugin.def_table) && inside_module(rows), "j5_def_table does not point into the module");
    for (uint32_t i = 0; i < 9; ++i) {
        const j5_def &d = rows[i];
        expect(inside_module(d.expect) && inside_module(d.name) && inside_module(d.target),
               "row %u: a pointer was not relocated into the module", i);
        if (d.kind == DEF_HOOK_ENTRY) expect(inside_module(d.link), "row %u: link record outside the module", i);
    }
    expect(rows[3].link->next == 0x512690u, "rp4_restore_link starts at %#lx", (unsigned long)rows[3].link->next);
    expect(rows[4].link->next == 0x551720u, "gst_file_write_link starts at %#lx", (unsigned long)rows[4].link->next);
    const uint32_t *m = plugin.manifest;
    expect(inside_module((const void *)(uintptr_t)m[1]) && std::strcmp((const char *)(uintptr_t)m[1], "trailmark") == 0 &&
               m[2] == m[1] && std::strcmp((const char *)(uintptr_t)m[3], "1.1.0") == 0 &&
               std::strcmp((const char *)(uintptr_t)m[5], "cc eb fd 90 90 90 90") == 0 && m[0] == 2 && m[4] == 89 &&
               m[6] == 0x1000,
           "manifest words differ after relocation");
}

/* Before the plugin is loaded: occupy its preferred range. */
bool keep_off_preferred_base() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dll(self, n < sizeof self ? n : 0);
    dll.erase(dll.find_last_of("\\/") + 1);
    dll += "trailmark.j5p";
    std::string why;
    if (!read_preferred_range(dll, &preferred, &why) || !reserve_range(preferred, &why)) {
        std::printf("FAIL keeping trailmark.j5p off its preferred base: %s\n", why.c_str());
        return false;
    }
    return true;
}

void run_main_scenarios() {
    run("J5_Apply patches the nine sites into the DLL", scenario_apply);
    run("RP4 save appends a block and restore delivers it", scenario_rp4_save_restore);
    run("deferred RP4 save appends after the close", scenario_deferred_save);
    run("failed close drops the deferred append", scenario_failed_close);
    run("GST save appends the captured block; load serves it in both phases", scenario_gst_save_load);
    run("plain GST file loads natively", scenario_plain_gst);
    run("native write from elsewhere passes through", scenario_pass_through);
    run("thunks keep registers, flags, x87 and SSE state", scenario_thunk_state);
    run_loader_module_scenarios();
}

}  // namespace tier

using namespace tier;

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s main|registry|diskfull|kernel32|relocated|sharing DIR\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    work_dir = argv[2];
    if (!sim_map_region()) {
        std::printf("FAIL host region at 0x%X\n", SIM_BASE + SIM_IMAGE_RVA);
        return 1;
    }
    sim_install();
    scenario_failures = 0;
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
        registry.module = LoadLibraryA((exe_dir + "version.dll").c_str());
        find(registry.module, "test_registry_configure", registry.configure);
        find(registry.module, "test_registry_calls", registry.calls);
        find(registry.module, "test_registry_last", registry.last);
        if (!registry.configure || !registry.calls || !registry.last) {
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
        if (applied != 1 || !register_sections(BIG_CAPACITY)) {
            std::printf("FAIL J5_Apply or registration\n");
            return 1;
        }
        run("RP4 block that does not fit is cut back", scenario_disk_full_rp4);
        run("GST block that does not fit is cut back", scenario_disk_full_gst);
        DeleteFileA(file_in("filler").c_str());
    } else if (mode == "kernel32") {
        kernel32_answers();
        if (argc > 3) {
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
