/* The simulated game: its code (host_image.S) copied into the game's fixed
   region at 0x400000, the C services behind its native routines, and entry
   points that run its save, restore and load routines. Builds for 32-bit
   Linux and for 32-bit Windows. */
#ifndef TRAILMARK_SIMGAME_SIM_HOST_H
#define TRAILMARK_SIMGAME_SIM_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "simgame/sim_layout.h"

/* Registers as PUSHAD leaves them, from the lowest address up. */
struct sim_regs {
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
};

inline uint8_t *sim_at(uint32_t rva) { return (uint8_t *)(uintptr_t)(SIM_BASE + rva); }
inline uint32_t sim_addr(uint32_t rva) { return SIM_BASE + rva; }

/* What the host's native routines did, for tests to look at. */
struct SimRecord {
    std::vector<std::string> writes;  /* path of every native write */
    uint32_t write_eflags = 0;        /* EFLAGS the last native write returns with */
    uint32_t closes = 0;
    uint32_t restores = 0;
    std::string restored_path;
    uint32_t commits = 0;
    uint32_t commit_edx = 0;
    uint32_t host_reads = 0;
    uint32_t host_sizes = 0;
};

struct SimConfig {
    int32_t close_status = 0;       /* what the native close returns */
    uint32_t write_shortfall = 0;   /* bytes the native write leaves out */
    std::vector<uint8_t> rp4_extra; /* native content written after the base */
    /* Runs once the native write has closed its file, as another process
       that watches the folder would see it: before the plugin looks at it. */
    void (*after_write)(const char *path) = nullptr;
};

/* Maps the game's fixed region (region_linux.cpp, region_win32.cpp);
   false, with a message on Windows, when it cannot stand at 0x400000. */
bool sim_map_region();

SimRecord &sim_record();
SimConfig &sim_config();

/* Copies the host code into the region (which must be mapped at SIM_BASE)
   and clears the host data the plugin reads. */
void sim_install();

int sim_rp4_save(const std::string &path, int close_kind);
void sim_rp4_restore(const std::string &path);
uint32_t sim_gst_capture();
int sim_gst_save(const std::string &path, uint32_t count);
int32_t sim_gst_load(const std::string &path);
/* Passes the GST commit point alone, as the game does after a load it gave up. */
void sim_gst_commit();

#endif
