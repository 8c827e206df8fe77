/*
 * Builds one RP4 and one GST file whose valid block holds a single section that belongs to none of
 * the run's plugins, then passes them through the shared restore and load. Those check that each
 * reader call reports its section absent. A last pass over the GST deliveries looks for readers
 * that returned 0 in the probe, because one such refusal costs the player the whole file.
 */
#include "programs/kit/scenarios/other_plugins.h"

#include <vector>

#include "simgame/host_images.h"
#include "programs/kit/fuzz/reader_fuzz_cases.h"
#include "programs/kit/report/files.h"
#include "programs/kit/scenarios/round_trip.h"
#include "programs/kit/scenarios/watch.h"

namespace {

/* A name no plugin of the run can have taken: the kit's own. */
const char OTHER_SECTION[] = "trailmark-host.other-plugin";

void note(Scenario &s, const std::string &line) { s.log.push_back("trailmark-host: " + line); }

/* native bytes, then a block of the other plugin's one section. */
bool write_with_other_block(const std::string &path, const uint8_t *native, uint32_t size) {
    // The block is built by the kit itself rather than by a save, so no writer of the run's
    // plugins can add its section to it.
    BlockSection other;
    other.name = OTHER_SECTION;
    other.version = "1.0";
    other.format = 1;
    other.bytes.assign(24, 0x5A);
    std::vector<uint8_t> file(native, native + size), block = block_of(other);
    file.insert(file.end(), block.begin(), block.end());
    return write_file(path, file.data(), (uint32_t)file.size());
}

}  // namespace

void other_plugins_files(Scenario &s, const std::string &folder) {
    std::string rp4 = file_in(folder, OTHER_PLUGIN_RP4), gst = file_in(folder, OTHER_PLUGIN_GST);
    fill_rp4_image(4);
    // The GST image's native size is known only once it is filled, while the RP4's is the constant
    // RP4_BASE_SIZE.
    uint32_t native = fill_gst_image(1, 6);
    if (!write_with_other_block(rp4, sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) ||
        !write_with_other_block(gst, sim_at(HOST_GST_IMAGE), native)) {
        fail(s, "cannot write the files with another plugin's block");
        return;
    }
    note(s, std::string(OTHER_PLUGIN_RP4) + ", " + OTHER_PLUGIN_GST + ": a valid block holding only section " +
                OTHER_SECTION + ", another plugin's");
    restore_rp4(s, rp4, Names{}, STATUS_PRESENT, STATUS_ABSENT);
    // Taken after the restore, so the loop below sees only the GST load's deliveries.
    size_t from = s.deliveries.size();
    // No names are saved, yet the block exists: the final true makes load_gst expect the readers
    // in the probe first, not just at the commit.
    load_gst(s, gst, native, Names{}, (int32_t)native, true);
    for (size_t i = from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        // Only a call that came back with 0 is a refusal. One that has not returned has no value
        // to judge.
        if (d.phase != "probe" || !d.has_returned || d.returned != 0) continue;
        fail(s, "gst reader \"" + d.section + "\" refused, in the probe, " + OTHER_PLUGIN_GST +
                    ", whose block holds only another plugin's sections (its own absent): the game then refuses "
                    "the whole file, as a ghost file saved beside another plugin; a reader whose section is "
                    "absent returns 1");
    }
}
