/*
 * Offers GST capture and load to other modules as one function table, handed out only for the
 * matching sections ABI.
 */
#include "gst/io_table.h"

#include <string.h>

#include "gst/capture.h"
#include "gst/load.h"
#include "sections/block.h"

extern "C" {

const gst_io_table io = {capture_gst, gst_captured, load_gst, gst_has_reader};

// Returns 1 when a registered reader has this name and the block holds a section with the same
// name and format. The slots are searched first, so an unclaimed name costs no parsing.
int J5_CDECL gst_has_reader(const uint8_t *block, uint32_t size, const char *name, uint32_t format) {
    if (block == nullptr || name == nullptr) return 0;
    bool claimed = false;
    for (uint32_t i = 0; i < gst.count && !claimed; ++i)
        claimed = gst.slots[i].reader_gst != nullptr && strcmp(gst.slots[i].name, name) == 0;
    if (!claimed) return 0;
    parsed_section sections[SECTION_SLOTS];
    uint32_t count = parse_block(block, size, sections);
    for (uint32_t i = 0; i < count; ++i)
        if (sections[i].format == format && strcmp(sections[i].name, name) == 0) return 1;
    return 0;
}

const gst_io_table *J5_CDECL J5GST_GetMetadataIO(uint32_t abi) {
    return abi == J5_SECTIONS_ABI ? &io : nullptr;
}

}
