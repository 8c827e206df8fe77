/*
 * Writes both files straight from the filled host images, then restores and loads them with no
 * section names expected.
 */
#include "programs/kit/scenarios/new_career.h"

#include "simgame/host_images.h"
#include "trailmark_sections.h"
#include "programs/kit/report/files.h"
#include "programs/kit/scenarios/round_trip.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/watch.h"

void new_career(Scenario &s, const std::string &rp4, const std::string &gst) {
    fill_rp4_image(2);
    uint32_t native = fill_gst_image(2, 5);
    // If either write fails, the scenario fails before any reader is called.
    if (!write_file(rp4, sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) || !write_file(gst, sim_at(HOST_GST_IMAGE), native)) {
        fail(s, "cannot write the files without a block");
        return;
    }
    /* No save of the plugins made these files. */
    shape_set_file(KIND_RP4, SaveShape{});
    // Cleared before the readers run, since host_check passes the file's shape on to the plugins.
    shape_set_file(KIND_GST, SaveShape{});
    restore_rp4(s, rp4, Names{}, STATUS_PRESENT, STATUS_ABSENT);
    load_gst(s, gst, native, Names{}, (int32_t)native);
}
