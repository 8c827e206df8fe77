/*
 * Gives a plugin a table whose four functions forward to trailmark's own, with capture() and
 * load() first going through track_refused_call().
 */
#include "programs/kit/callbacks/io_table_hook.h"

#include "programs/kit/workers/callback_tracker.h"

namespace {

// Set before the table is handed out; the functions below use it without a null check.
const gst_io_table *real;

void J5_CDECL capture() {
    track_refused_call("called the GST IO table's capture(): trailmark ignores it while writers or readers run, "
                       "so nothing was captured; never make the game save from a writer or reader");
    // Still forwarded after the check, so the plugin meets trailmark's own behaviour.
    real->capture();
}

const uint8_t *J5_CDECL captured(uint32_t *size) { return real->captured(size); }

int J5_CDECL load(const uint8_t *block, uint32_t size, void *native, void *tail, int commit) {
    track_refused_call("called the GST IO table's load(): trailmark refuses it while writers or readers run "
                       "(it returns 0); never make the game load from a writer or reader");
    return real->load(block, size, native, tail, commit);
}

int J5_CDECL has_reader(const uint8_t *block, uint32_t size, const char *name, uint32_t format) {
    return real->has_reader(block, size, name, format);
}

// The entries stand in the order of gst_io_table's members.
const gst_io_table table = {capture, captured, load, has_reader};

}  // namespace

const gst_io_table *io_table_for_plugin(const gst_io_table *trailmark_table) {
    if (trailmark_table == nullptr) return nullptr;
    real = trailmark_table;
    return &table;
}
