/*
 * Carries out the file work behind the simulated game's native routines and starts those routines.
 * sim_install copies the host code into the region and fills its table of service addresses; the
 * entry points then call fixed addresses in the region, so mapping and installing come first.
 * Services take their arguments from the saved registers, note each call in sim_record and let
 * sim_config alter some results.
 */
#include "simgame/sim_host.h"

#include <cstdio>
#include <cstring>

#include "host/abi.h"

extern "C" const uint8_t sim_host_image[], sim_host_image_end[];

namespace {

typedef uint32_t(J5_CDECL *service_fn)(sim_regs *regs);

// Set by svc_size and reopened by svc_read, so the size query has to come first.
std::string gst_sized_path;

FILE *open_file(const char *path, const char *mode) { return std::fopen(path, mode); }

/* Native write: count EBX bytes from ECX to the file named by EAX. */
uint32_t J5_CDECL svc_write(sim_regs *r) {
    const char *path = (const char *)(uintptr_t)r->eax;
    // Noted before the open, so a write that fails is listed too.
    sim_record().writes.push_back(path);
    sim_record().write_eflags = ((const uint32_t *)r)[8]; /* pushed just above the registers */
    FILE *f = open_file(path, "wb");
    if (f == nullptr) return 0;
    // Clamped at 0 instead of wrapping: EBX 100 with a shortfall of 30 writes 70 bytes, with 200
    // none.
    uint32_t count = r->ebx > sim_config().write_shortfall ? r->ebx - sim_config().write_shortfall : 0;
    size_t n = std::fwrite((const void *)(uintptr_t)r->ecx, 1, count, f);
    std::fclose(f);
    if (sim_config().after_write) sim_config().after_write(path);
    return (uint32_t)n;
}

uint32_t J5_CDECL svc_close(sim_regs *) {
    sim_record().closes += 1;
    return (uint32_t)sim_config().close_status;
}

uint32_t J5_CDECL svc_restore(sim_regs *r) {
    sim_record().restores += 1;
    sim_record().restored_path = (const char *)sim_at(HOST_RESTORE_PATH);
    return r->eax;
}

uint32_t J5_CDECL svc_size(sim_regs *r) {
    sim_record().host_sizes += 1;
    gst_sized_path = (const char *)(uintptr_t)r->eax;
    FILE *f = open_file(gst_sized_path.c_str(), "rb");
    // Distinct from 0, which is the answer for an empty file.
    if (f == nullptr) return 0xFFFFFFFFu;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return (uint32_t)size;
}

/* Native read: the size the host was told (kept in ESI) into EDX. */
uint32_t J5_CDECL svc_read(sim_regs *r) {
    sim_record().host_reads += 1;
    FILE *f = open_file(gst_sized_path.c_str(), "rb");
    if (f == nullptr) return 0;
    // The cap bounds what lands at EDX, however large ESI is.
    uint32_t want = r->esi < SIM_GST_READ_MAX ? r->esi : SIM_GST_READ_MAX;
    size_t n = std::fread((void *)(uintptr_t)r->edx, 1, want, f);
    std::fclose(f);
    return (uint32_t)n;
}

uint32_t J5_CDECL svc_commit(sim_regs *r) {
    sim_record().commits += 1;
    sim_record().commit_edx = r->edx;
    return r->eax;
}

/* Further native content behind the base, in the save routine's frame. */
uint32_t J5_CDECL svc_extra(sim_regs *r) {
    const std::vector<uint8_t> &extra = sim_config().rp4_extra;
    if (!extra.empty()) {
        // Append mode keeps the bytes already in the file; the path is read from the frame, 0x108
        // below EBP.
        FILE *f = open_file((const char *)(uintptr_t)(r->ebp - 0x108), "ab");
        if (f) {
            std::fwrite(extra.data(), 1, extra.size(), f);
            std::fclose(f);
        }
    }
    return r->eax;
}

}  // namespace

SimRecord &sim_record() {
    static SimRecord record;
    return record;
}

SimConfig &sim_config() {
    static SimConfig config;
    return config;
}

void sim_install() {
    std::memcpy(sim_at(SIM_IMAGE_RVA), sim_host_image, (size_t)(sim_host_image_end - sim_host_image));
    // Position decides the slot: svc_size is entry 3, so its address goes 12 bytes into the table.
    const service_fn services[SIM_SERVICES] = {svc_write, svc_close, svc_restore, svc_size,
                                               svc_read,  svc_commit, svc_extra};
    for (int i = 0; i < SIM_SERVICES; ++i) {
        // Slots are four bytes wide, so this relies on 32-bit code addresses.
        uint32_t address = (uint32_t)(uintptr_t)services[i];
        std::memcpy(sim_at(SIM_SERVICE_TABLE + 4 * i), &address, 4);
    }
    for (uint32_t word : {HOST_SAVE_SKIP_WORD, HOST_DEFER_WORD_A, HOST_DEFER_WORD_B})
        std::memset(sim_at(word), 0, 4);
    // Both start afresh on each install, so set sim_config afterwards.
    sim_record() = SimRecord{};
    sim_config() = SimConfig{};
}

int sim_rp4_save(const std::string &path, int close_kind) {
    char frame_path[0x104] = {};
    // Copies at most 259 characters; the zeroed last byte keeps a cut path terminated.
    std::strncpy(frame_path, path.c_str(), sizeof frame_path - 1);
    auto routine = (int(J5_CDECL *)(const char *, int))(uintptr_t)sim_addr(SIM_RP4_SAVE);
    return routine(frame_path, close_kind);
}

void sim_rp4_restore(const std::string &path) {
    // strncpy pads with zeros, so no tail of a longer earlier path remains.
    std::strncpy((char *)sim_at(HOST_RESTORE_PATH), path.c_str(), 259);
    auto routine = (void(J5_CDECL *)(void))(uintptr_t)sim_addr(HOST_RVA_RP4_RESTORE);
    routine();
}

uint32_t sim_gst_capture() {
    auto routine = (uint32_t(J5_CDECL *)(void))(uintptr_t)sim_addr(SIM_GST_CAPTURE);
    return routine();
}

int sim_gst_save(const std::string &path, uint32_t count) {
    auto routine = (int(J5_CDECL *)(const char *, uint32_t))(uintptr_t)sim_addr(SIM_GST_SAVE);
    return routine(path.c_str(), count);
}

int32_t sim_gst_load(const std::string &path) {
    auto routine = (int32_t(J5_CDECL *)(const char *))(uintptr_t)sim_addr(SIM_GST_LOAD);
    return routine(path.c_str());
}

void sim_gst_commit() {
    auto routine = (void(J5_CDECL *)(void))(uintptr_t)sim_addr(HOST_RVA_GST_COMMIT);
    routine();
}
