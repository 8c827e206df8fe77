/* The plugin inside the simulated host: trailmark.so applied to the host
   code at 0x400000, then saves, restores and loads through the real
   thunks and real files. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/winapi.h"
#include "patches/table.h"
#include "posix/faults.h"
#include "loader/apply_context.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/delivery.h"
#include "tests/e2e/probe.h"
#include "tests/e2e/share_cases.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watch_log.h"

namespace {

std::vector<uint8_t> rp4_payload, gst_payload;
std::vector<Delivery> rp4_seen, gst_seen;
int gst_answer = 1;
bool rp4_overrun = false;

extern "C" uint32_t J5_CDECL rp4_writer(uint8_t *dest, uint32_t capacity) {
    uint32_t n = (uint32_t)rp4_payload.size() < capacity ? (uint32_t)rp4_payload.size() : capacity;
    std::memcpy(dest, rp4_payload.data(), n);
    return rp4_overrun ? capacity + 1 : n;
}
extern "C" void J5_CDECL rp4_reader(int status, const section_view *view) {
    rp4_seen.push_back(received(status, view));
}
extern "C" uint32_t J5_CDECL gst_writer(uint8_t *dest, uint32_t capacity) {
    uint32_t n = (uint32_t)gst_payload.size() < capacity ? (uint32_t)gst_payload.size() : capacity;
    std::memcpy(dest, gst_payload.data(), n);
    return n;
}
extern "C" int J5_CDECL gst_reader(int status, const section_view *view, void *native, void *tail, int commit) {
    Delivery d = received(status, view);
    d.native = (uintptr_t)native;
    d.tail = (uintptr_t)tail;
    d.commit = commit;
    gst_seen.push_back(d);
    return gst_answer;
}

TrailmarkModule plugin;

class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(sim_map_region()) << "the host region at 0x400000 is taken";
        sim_install();
        plugin = load_trailmark(TRAILMARK_SO);
        ASSERT_NE(plugin.apply, nullptr);
        j5_apply_ctx ctx = sim_apply_context(capture_log);
        ASSERT_EQ(plugin.apply(&ctx), 1) << (logged().empty() ? "" : logged()[0]);
        ASSERT_NE(plugin.diagnostics, nullptr);
        plugin.diagnostics(J5_DIAGNOSTICS_ABI)->watch(record_event);
        ASSERT_EQ(plugin.rp4_register(1, "trail.rp4", "1.0", 7, 4096, rp4_writer, rp4_reader), 1);
        ASSERT_EQ(plugin.gst_register(1, "trail.gst", "2", 9, 4096, gst_writer, gst_reader), 1);
    }
    void SetUp() override {
        logged().clear();
        rp4_seen.clear();
        gst_seen.clear();
        gst_answer = 1;
        rp4_overrun = false;
        seen().clear();
        rp4_payload = {'r', 'p', '4', 0, 1, 2};
        gst_payload = {'g', 's', 't', 9, 8};
        sim_record() = SimRecord{};
        sim_config() = SimConfig{};
        for (uint32_t w : {HOST_SAVE_SKIP_WORD, HOST_DEFER_WORD_A, HOST_DEFER_WORD_B}) put_word(sim_at(w), 0);
        fill_rp4_image(1);
    }
    TempDir dir;
};

TEST_F(Host, EverySiteLeadsIntoThePlugin) {
    // Rows with a CALL or JMP now hold E8/E9; the two entries hold JMP + fill.
    for (uint32_t i = 0; i < *plugin.def_count; ++i) {
        const j5_def &d = (*plugin.def_table)[i];
        const uint8_t *site = sim_at(d.rva);
        uint32_t rel;
        std::memcpy(&rel, site + 1, 4);
        EXPECT_EQ((uint32_t)(SIM_BASE + d.rva + 5 + rel), (uint32_t)(uintptr_t)d.target) << d.name;
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(Host, SecondApplyStopsAtTheFirstPatchedSite) {
    std::vector<uint8_t> before(sim_at(HOST_RVA_RP4_BASE_CALL), sim_at(HOST_RVA_RP4_BASE_CALL) + 5);
    j5_apply_ctx ctx = sim_apply_context(capture_log);
    EXPECT_EQ(plugin.apply(&ctx), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"def rp4-meta.native-base: expected mismatch @ RVA 0x11312C"});
    EXPECT_EQ(std::vector<uint8_t>(sim_at(HOST_RVA_RP4_BASE_CALL), sim_at(HOST_RVA_RP4_BASE_CALL) + 5), before)
        << "the existing patch stays";
}

TEST_F(Host, Rp4SaveAppendsBlockAndRestoreDeliversIt) {
    std::string path = dir.file("career.rp4");
    sim_rp4_save(path, 0);
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), RP4_BASE_SIZE + 24 + 72 + rp4_payload.size());
    EXPECT_EQ(std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE), 0);
    EXPECT_EQ(std::memcmp(file.data() + RP4_BASE_SIZE, "J5RPMETA", 8), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"RP4 metadata saved: 1 section(s), 102 bytes"});
    EXPECT_EQ(sim_record().closes, 1u);

    sim_rp4_restore(path);
    EXPECT_EQ(sim_record().restores, 1u) << "the host's restore runs after the plugin's";
    EXPECT_EQ(sim_record().restored_path, path);
    ASSERT_EQ(rp4_seen.size(), 1u);
    EXPECT_EQ(rp4_seen[0].status, STATUS_PRESENT);
    EXPECT_EQ(rp4_seen[0].data, rp4_payload);
    EXPECT_EQ(rp4_seen[0].version, "1.0");
    EXPECT_EQ(rp4_seen[0].format, 7u);

    // What the plugin's watcher was told: the write, then the delivery.
    ASSERT_EQ(seen().size(), 2u);
    const Seen &write = seen()[0], &read = seen()[1];
    EXPECT_EQ(write.what, (uint32_t)J5_EVENT_WRITE);
    EXPECT_EQ(write.file, (uint32_t)J5_FILE_RP4);
    EXPECT_EQ(write.section, "trail.rp4");
    EXPECT_EQ(write.capacity, 4096u);
    EXPECT_EQ(write.written, rp4_payload.size());
    EXPECT_EQ(read.what, (uint32_t)J5_EVENT_READ);
    EXPECT_EQ(read.file, (uint32_t)J5_FILE_RP4);
    EXPECT_EQ(read.phase, (uint32_t)J5_PHASE_RESTORE);
    EXPECT_EQ(read.status, STATUS_PRESENT);
    EXPECT_EQ(read.data, rp4_payload);
    EXPECT_EQ(read.version, "1.0");
    EXPECT_EQ(read.format, 7u);
    EXPECT_EQ(read.returned, 0);
}

TEST_F(Host, DamagedRp4BlockReachesTheReaderAsInvalid) {
    std::string path = dir.file("damaged.rp4");
    sim_rp4_save(path, 0);
    Bytes file = read_file(path);
    ASSERT_GT(file.size(), RP4_BASE_SIZE + 24u);
    file[RP4_BASE_SIZE + 24 + 3] ^= 0x20;
    write_file(path, file);
    seen().clear();
    logged().clear();

    sim_rp4_restore(path);
    EXPECT_EQ(logged(), std::vector<std::string>{"Invalid RP4 metadata ignored: " + path});
    ASSERT_EQ(rp4_seen.size(), 1u);
    EXPECT_EQ(rp4_seen[0].status, STATUS_INVALID);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].what, (uint32_t)J5_EVENT_READ);
    EXPECT_EQ(seen()[0].phase, (uint32_t)J5_PHASE_RESTORE);
    EXPECT_EQ(seen()[0].section, "trail.rp4");
    EXPECT_EQ(seen()[0].status, STATUS_INVALID);
    EXPECT_FALSE(seen()[0].has_view);
    EXPECT_EQ(read_file(path), file) << "the file is left as it was";
}

TEST_F(Host, WriterOverrunShowsWhatTheWriterClaimed) {
    rp4_overrun = true;
    std::string path = dir.file("overrun.rp4");
    sim_rp4_save(path, 0);
    EXPECT_EQ(read_file(path).size(), RP4_BASE_SIZE);
    EXPECT_EQ(logged(), std::vector<std::string>{"RP4 writer trail.rp4 exceeded its section capacity"});
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].what, (uint32_t)J5_EVENT_WRITE);
    EXPECT_EQ(seen()[0].section, "trail.rp4");
    EXPECT_EQ(seen()[0].capacity, 4096u);
    EXPECT_EQ(seen()[0].written, 4097u);
}

TEST_F(Host, DeferredSaveAppendsBehindTheContentWrittenBeforeTheClose) {
    // Trailing-block layout: the host writes a trailing block of 2 records
    // after the base, then closes; the block must land behind it.
    fill_rp4_image(2, 1);
    std::vector<uint8_t> trailing(6312 + 18 * 2, 0x5A);
    put_word(trailing.data() + 6308, 2);
    sim_config().rp4_extra = trailing;
    put_word(sim_at(HOST_DEFER_WORD_A), 1);
    std::string path = dir.file("ghost.rp4");
    sim_rp4_save(path, 1);
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), RP4_BASE_SIZE + trailing.size() + 102);
    EXPECT_EQ(std::memcmp(file.data() + RP4_BASE_SIZE + trailing.size(), "J5RPMETA", 8), 0);

    sim_rp4_restore(path);
    ASSERT_EQ(rp4_seen.size(), 1u);
    EXPECT_EQ(rp4_seen[0].data, rp4_payload);
}

TEST_F(Host, FailedCloseDropsTheDeferredAppend) {
    put_word(sim_at(HOST_DEFER_WORD_B), 4);
    sim_config().close_status = 5;
    std::string path = dir.file("failed.rp4");
    sim_rp4_save(path, 0);
    EXPECT_EQ(read_file(path).size(), RP4_BASE_SIZE);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Host, BlockWriteFailureIsCutBack) {
    k32_reset_faults();
    k32_fail_nth(K32_SHORT_WRITE, 1);
    std::string path = dir.file("short.rp4");
    sim_rp4_save(path, 2);
    k32_reset_faults();
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), RP4_BASE_SIZE);
    EXPECT_EQ(std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE), 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].rfind("RP4 metadata write failed: ", 0), 0u);
}

/* One row of the share table: a reader that shares nothing opens the save
   as soon as the host has written it, and holds it while the plugin tries
   to append. */
HANDLE held_save = INVALID_HANDLE_VALUE;
void hold_without_sharing(const char *path) {
    const share::Holder &h = share::HOLDERS[0];
    held_save = CreateFileA(path, h.access, h.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(Host, Rp4SaveHeldByAReaderSharingNothingGetsNoBlock) {
    ASSERT_EQ(share::HOLDERS[0].share, 0u);
    ASSERT_FALSE(share::OPENS_WHILE_HELD[share::RP4_APPEND][0]);
    std::string path = dir.file("held.rp4");
    sim_config().after_write = hold_without_sharing;
    sim_rp4_save(path, 2);
    ASSERT_NE(held_save, INVALID_HANDLE_VALUE);
    CloseHandle(held_save);
    held_save = INVALID_HANDLE_VALUE;
    EXPECT_EQ(logged(), std::vector<std::string>{"Cannot open native RP4 for metadata append: 32"});
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), RP4_BASE_SIZE);
    EXPECT_EQ(std::memcmp(file.data(), sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE), 0);
}

TEST_F(Host, GstSaveAndLoadGoThroughBothReaderPhases) {
    uint32_t native = fill_gst_image(3, 4);
    EXPECT_EQ(sim_gst_capture(), SIM_BASE + HOST_GST_IMAGE) << "the displaced MOV EDI is redone";
    std::string path = dir.file("slot.gst");
    EXPECT_EQ(sim_gst_save(path, native), (int)native);
    Bytes file = read_file(path);
    ASSERT_EQ(file.size(), native + 24 + 72 + gst_payload.size());
    EXPECT_EQ(std::memcmp(file.data(), sim_at(HOST_GST_IMAGE), native), 0);

    std::memset(sim_at(SIM_GST_READ_BUFFER), 0, native + 200);
    EXPECT_EQ(sim_gst_load(path), (int32_t)native) << "the host is told the native size";
    EXPECT_EQ(sim_record().host_sizes, 0u);
    EXPECT_EQ(sim_record().host_reads, 0u) << "the plugin served the read";
    EXPECT_EQ(std::memcmp(sim_at(SIM_GST_READ_BUFFER), file.data(), native), 0);
    EXPECT_EQ(sim_at(SIM_GST_READ_BUFFER)[native], 0) << "the block stays hidden";
    EXPECT_EQ(sim_record().commits, 1u);
    EXPECT_EQ(sim_record().commit_edx, 1u) << "the displaced MOV EDX, 1 is redone";

    ASSERT_EQ(gst_seen.size(), 2u);
    EXPECT_EQ(gst_seen[0].commit, 0);
    EXPECT_EQ(gst_seen[0].status, STATUS_PRESENT);
    EXPECT_EQ(gst_seen[0].data, gst_payload);
    EXPECT_EQ(gst_seen[0].tail - gst_seen[0].native, 4448u);
    EXPECT_EQ(gst_seen[1].commit, 1);
    EXPECT_EQ(gst_seen[1].data, gst_payload);
    EXPECT_EQ(gst_seen[1].native, (uintptr_t)sim_addr(HOST_GST_TARGET));
    EXPECT_EQ(gst_seen[1].tail, (uintptr_t)sim_addr(HOST_GST_TARGET_TAIL));

    // The capture's write, then the probe and the commit with the reader's answers.
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].what, (uint32_t)J5_EVENT_WRITE);
    EXPECT_EQ(seen()[0].file, (uint32_t)J5_FILE_GST);
    EXPECT_EQ(seen()[0].written, gst_payload.size());
    const uint32_t phases[] = {J5_PHASE_PROBE, J5_PHASE_COMMIT};
    for (int i = 0; i < 2; ++i) {
        const Seen &s = seen()[1 + i];
        EXPECT_EQ(s.what, (uint32_t)J5_EVENT_READ) << i;
        EXPECT_EQ(s.file, (uint32_t)J5_FILE_GST) << i;
        EXPECT_EQ(s.section, "trail.gst") << i;
        EXPECT_EQ(s.phase, phases[i]) << i;
        EXPECT_EQ(s.status, STATUS_PRESENT) << i;
        EXPECT_EQ(s.data, gst_payload) << i;
        EXPECT_EQ(s.returned, 1) << i;
    }
}

TEST_F(Host, PlainGstFileLoadsNatively) {
    uint32_t native = fill_gst_image(2, 5);
    std::string path = dir.file("plain.gst");
    write_file(path, Bytes(sim_at(HOST_GST_IMAGE), sim_at(HOST_GST_IMAGE) + native));
    EXPECT_EQ(sim_gst_load(path), (int32_t)native);
    EXPECT_EQ(sim_record().host_sizes, 1u);
    EXPECT_EQ(sim_record().host_reads, 1u);
    ASSERT_EQ(gst_seen.size(), 1u);
    EXPECT_EQ(gst_seen[0].status, STATUS_ABSENT);
    EXPECT_EQ(gst_seen[0].commit, 1);
}

TEST_F(Host, ReaderVetoFailsTheLoad) {
    uint32_t native = fill_gst_image(1, 6);
    sim_gst_capture();
    std::string path = dir.file("veto.gst");
    sim_gst_save(path, native);
    gst_answer = 0;
    seen().clear();
    EXPECT_EQ(sim_gst_load(path), -1);
    EXPECT_EQ(sim_record().host_sizes, 0u);
    EXPECT_EQ(sim_record().commits, 0u);
    ASSERT_EQ(seen().size(), 1u) << "the probe only";
    EXPECT_EQ(seen()[0].phase, (uint32_t)J5_PHASE_PROBE);
    EXPECT_EQ(seen()[0].status, STATUS_PRESENT);
    EXPECT_EQ(seen()[0].returned, 0);
}

TEST_F(Host, NativeWriteFromElsewherePassesThrough) {
    // Called straight from here, not from the GST writer: no block, no frame.
    uint32_t native = fill_gst_image(1, 7);
    sim_gst_capture();
    std::string path = dir.file("other.gst");
    sim_cpu in{}, out{};
    asm volatile("fxsave %0" : "=m"(in.fx));
    in.eax = (uint32_t)(uintptr_t)path.c_str();
    in.ebx = native;
    in.ecx = sim_addr(HOST_GST_IMAGE);
    in.eflags = 0x202;
    sim_probe(sim_addr(HOST_RVA_NATIVE_WRITE), &in, &out, 0);
    EXPECT_EQ(out.eax, native);
    EXPECT_EQ(read_file(path).size(), native);
}

}  // namespace
