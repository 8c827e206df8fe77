/* The game's save path without trailmark-host: trailmark.j5p and the given
   plugins started in the simulated game as its loader starts them, then
   ROUNDS saves and restores of each kind as trailmark-host's long-play
   makes them (an RP4 save and restore, a GST capture, save and load), with
   none of the kit's own work: no stand-ins, fences, watcher records or
   checks. Prints what that cost and how much of it is trailmark's CRC,
   for tests/bench/kit_bench.cpp to set beside the kit's long-play.

     kit_bare_play TRAILMARK_DIR FOLDER ROUNDS PLUGIN.dll...

   Output, one line: rounds N seconds S crc_seconds C rp4_block B gst_block G */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/apply_context.h"
#include "loader/trailmark_module.h"
#include "sections/block.h"
#include "simgame/host_images.h"
#include "simgame/sim_host.h"

namespace {

typedef int(J5_CDECL *apply_fn)(const j5_apply_ctx *);

void J5_CDECL quiet(const char *, ...) {}

double now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

long long size_of(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (long long)a.nFileSizeHigh << 32 | a.nFileSizeLow;
}

/* Seconds one rp4_meta_crc over size bytes takes: trailmark's own code,
   linked from the objects trailmark.j5p is made of. */
double crc_seconds(uint32_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = (uint8_t)(i * 131);
    volatile uint32_t sink = 0;
    int runs = 0;
    double began = now(), took;
    do {
        sink = sink + rp4_meta_crc(bytes.data(), size);
        ++runs;
    } while ((took = now() - began) < 0.5);
    return took / runs;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: kit_bare_play TRAILMARK_DIR FOLDER ROUNDS PLUGIN.dll...\n");
        return 2;
    }
    std::string folder = argv[2];
    int rounds = std::atoi(argv[3]);
    if (!sim_map_region()) return 2;
    sim_install();
    TrailmarkModule trailmark = load_trailmark(std::string(argv[1]) + "\\trailmark.j5p");
    if (trailmark.apply == nullptr) {
        std::fprintf(stderr, "kit_bare_play: trailmark.j5p does not load\n");
        return 2;
    }
    std::vector<apply_fn> plugins;
    for (int i = 4; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        apply_fn apply = module ? (apply_fn)(void *)GetProcAddress(module, "J5_Apply") : nullptr;
        if (apply == nullptr) {
            std::fprintf(stderr, "kit_bare_play: %s does not load\n", argv[i]);
            return 2;
        }
        plugins.push_back(apply);
    }
    j5_apply_ctx ctx = sim_apply_context(quiet);
    if (trailmark.apply(&ctx) != 1) return 2;
    for (apply_fn apply : plugins) {
        ctx = sim_apply_context(quiet);
        if (apply(&ctx) != 1) return 2;
    }
    std::string rp4 = folder + "\\bare-play.rp4", gst = folder + "\\bare-play.gst";
    fill_rp4_image(1);
    uint32_t native = fill_gst_image(3, 4);
    double began = now();
    for (int round = 0; round < rounds; ++round) {
        sim_rp4_save(rp4, 0);
        sim_rp4_restore(rp4);
        sim_gst_capture();
        sim_gst_save(gst, native);
        if (sim_gst_load(gst) == -1) sim_gst_commit();
    }
    double seconds = now() - began;
    uint32_t rp4_block = (uint32_t)(size_of(rp4) - RP4_BASE_SIZE), gst_block = (uint32_t)(size_of(gst) - native);
    /* trailmark computes a block's CRC when it builds the block and each
       time it parses it: at the RP4 save and restore, and at the GST
       capture, probe and commit. */
    double crc = rounds * (2 * crc_seconds(rp4_block) + 3 * crc_seconds(gst_block));
    DeleteFileA(rp4.c_str());
    DeleteFileA(gst.c_str());
    std::printf("rounds %d seconds %.4f crc_seconds %.4f rp4_block %lu gst_block %lu\n", rounds, seconds, crc,
                (unsigned long)rp4_block, (unsigned long)gst_block);
    return 0;
}
