/*
 * Compares the view a reader was handed with the one it was copied from, and reports the first
 * kind of difference through fence_complain. The checks go from the record's format and length to
 * the version string to the data bytes, and one that finds a change returns, so a call complains
 * at most once. Nothing is kept between calls, and neither view is altered.
 */
#include "programs/kit/fences/view_write.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "programs/kit/fences/fence_complaint.h"
#include "programs/kit/fences/fence_owner.h"

void view_write_check(const section_view *shown, const section_view *original, const FenceOwner &owner) {
    if (shown == original || shown == nullptr || original == nullptr) return;
    char why[600];
    const char *plugin = owner.plugin[0] ? owner.plugin : "its module";
    // The lengths must be known to be equal before the byte loop below, which indexes both buffers
    // up to original->length.
    if (shown->format != original->format || shown->length != original->length) {
        std::snprintf(why, sizeof why,
                      "the reader of %s section %s of %s wrote into its view's record: format %lu and length %lu "
                      "became %lu and %lu; a view is read-only",
                      owner.kind, owner.section, plugin, (unsigned long)original->format,
                      (unsigned long)original->length, (unsigned long)shown->format, (unsigned long)shown->length);
        fence_complain(why);
        return;
    }
    // The limit bounds the comparison should the reader have overwritten the terminator in its
    // copy.
    if (shown->version != nullptr && original->version != nullptr &&
        std::strncmp(shown->version, original->version, J5_SECTION_VERSION_MAX + 1) != 0) {
        std::snprintf(why, sizeof why, "the reader of %s section %s of %s wrote into its view's version string; a view is read-only",
                      owner.kind, owner.section, plugin);
        fence_complain(why);
        return;
    }
    if (shown->data == nullptr || original->data == nullptr) return;
    // first is set only when changed goes from 0 to 1, last at each difference: with bytes 4, 5
    // and 9 of 16 changed, the complaint says 3 bytes between byte 4 and byte 9.
    uint32_t first = 0, last = 0, changed = 0;
    for (uint32_t i = 0; i < original->length; ++i) {
        if (shown->data[i] == original->data[i]) continue;
        if (changed++ == 0) first = i;
        last = i;
    }
    if (changed == 0) return;
    std::snprintf(why, sizeof why,
                  "the reader of %s section %s of %s writes into its view: %lu byte(s) changed between byte %lu and "
                  "byte %lu of %lu; a view is the file's bytes as trailmark holds them, read-only (%s): copy what "
                  "you change",
                  owner.kind, owner.section, plugin, (unsigned long)changed, (unsigned long)first, (unsigned long)last,
                  (unsigned long)original->length,
                  std::strcmp(owner.kind, "gst") == 0
                      ? "in the game a write there in the probe changes the block the commit parses again, and every "
                        "plugin's GST reader then loses its section"
                      : "in the game it writes into trailmark's copy of the file");
    fence_complain(why);
}
