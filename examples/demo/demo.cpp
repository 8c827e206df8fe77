/* The end-to-end demo: trailmark.so and the example section plugin loaded
   into the simulated host, an RP4 save and its restore, a GST save and its
   load, with the loader's log, what the readers received and the files'
   sizes. Run by tools/demo.sh. */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loader/apply_context.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Raised only by check; it decides the closing line and the exit code.
int failures;

// Records a failure and returns, so the later steps still run and one run can report several
// failures.
void check(bool ok, const char *what) {
    if (!ok) {
        std::printf("  FAILED: %s\n", what);
        ++failures;
    }
}

// The caller holds the index, so each call prints only the log lines added since the previous one.
void show_log(size_t &shown) {
    for (; shown < logged().size(); ++shown) std::printf("  loader log: %s\n", logged()[shown].c_str());
}

void show_file(const std::string &path, uint32_t native) {
    Bytes file = read_file(path);
    uint32_t block = (uint32_t)file.size() - native;
    // The magic is compared only when at least 8 bytes follow the native part; a file that ends
    // there prints a 0-byte block.
    std::printf("  %s: %zu bytes = %u native + %u metadata block%s\n", path.substr(path.rfind('/') + 1).c_str(),
                file.size(), native, block,
                block >= 8 && std::memcmp(file.data() + native, "J5RPMETA", 8) == 0 ? " (J5RPMETA)" : "");
}

// The report is at most two lines of 159 characters and two newlines, 320 in all, so it fits in
// text; strtok then cuts up this local copy.
void show_readers(unsigned(J5_CDECL *report)(char *, unsigned)) {
    char text[512];
    report(text, sizeof text);
    for (char *line = std::strtok(text, "\n"); line; line = std::strtok(nullptr, "\n"))
        std::printf("  reader %s\n", line);
}

}  // namespace

int main() {
    if (!sim_map_region()) {
        std::printf("cannot map the host region at 0x%X\n", SIM_BASE);
        return 1;
    }
    sim_install();
    std::printf("trailmark demo: simulated host at 0x%X\n\n", SIM_BASE);

    // Both modules are loaded before either is applied: the example's J5_Apply looks trailmark up
    // among the loaded modules and returns 0 if it isn't there.
    TrailmarkModule plugin = load_trailmark(TRAILMARK_SO);
    void *example = dlopen(EXAMPLE_SO, RTLD_NOW);
    if (plugin.apply == nullptr || example == nullptr) {
        std::printf("cannot load the plugins: %s\n", dlerror());
        return 1;
    }
    auto start_example = (J5_Apply_fn)dlsym(example, "J5_Apply");
    auto report = (unsigned(J5_CDECL *)(char *, unsigned))dlsym(example, "example_sections_report");

    size_t shown = 0;
    j5_apply_ctx ctx = sim_apply_context(capture_log);
    int applied = plugin.apply(&ctx);
    std::printf("J5_Apply over %u patch definitions: %d\n", *plugin.def_count, applied);
    check(applied == 1, "J5_Apply");
    // Runs even after a failed apply. Applying stops at the first record that fails, so the sites
    // of later records still show the bytes they had before.
    for (uint32_t i = 0; i < *plugin.def_count; ++i) {
        const j5_def &d = (*plugin.def_table)[i];
        std::printf("  %-24s RVA 0x%06X  now %02X ...\n", d.name, d.rva, sim_at(d.rva)[0]);
    }
    show_log(shown);
    // The loader starts each plugin after trailmark the same way.
    check(start_example(&ctx) == 1, "the example's J5_Apply");
    show_log(shown);
    std::printf("example plugin registered one RP4 and one GST section\n\n");

    TempDir dir;
    std::printf("RP4 save (career close):\n");
    fill_rp4_image(1);
    std::string rp4 = dir.file("career.rp4");
    sim_rp4_save(rp4, 0);
    show_log(shown);
    show_file(rp4, RP4_BASE_SIZE);
    check(read_file(rp4).size() > RP4_BASE_SIZE, "RP4 block appended");

    std::printf("RP4 restore:\n");
    sim_rp4_restore(rp4);
    show_log(shown);
    std::printf("  host restored %s\n", sim_record().restored_path.c_str());
    // No GST load has run yet, so the example.state line reads "not called".
    show_readers(report);

    std::printf("\nGST capture and save:\n");
    uint32_t native = fill_gst_image(5, 2);
    // Must come before the save: the block is built here, and the save only appends that snapshot,
    // or nothing if there is none.
    sim_gst_capture();
    std::string gst = dir.file("slot1.gst");
    sim_gst_save(gst, native);
    show_log(shown);
    show_file(gst, native);
    check(read_file(gst).size() > native, "GST block appended");

    std::printf("GST load:\n");
    // The probe answers with the native length, 0 for no block or -1 for an unusable one, so a
    // size equal to native means the block was found and the readers accepted it.
    int32_t size = sim_gst_load(gst);
    show_log(shown);
    std::printf("  host was told %d bytes, read them from the plugin: %s, passed the commit: %s\n", size,
                sim_record().host_reads == 0 ? "yes" : "no", sim_record().commits == 1 ? "yes" : "no");
    check(size == (int32_t)native, "GST native size reported");
    // The example's GST reader keeps nothing during the probe, so a section shown as present here
    // arrived with the commit.
    show_readers(report);

    std::printf("\n%s\n", failures ? "demo FAILED" : "demo passed");
    return failures ? 1 : 0;
}
