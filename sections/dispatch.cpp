/*
 * Matches each registered slot by name against the parsed sections of one file, calls the slot's
 * reader, and tells the watcher what was delivered and returned. While it runs,
 * register_section_why refuses new sections, so a reader cannot grow the registry under the loop.
 */
#include "sections/dispatch.h"

#include <string.h>

#include "sections/diagnostics.h"

extern "C" {

int dispatching;

/* Sets `dispatching` itself, unlike make_block: its callers have nothing
   of their own to cover, since the readers are all the work it does. */
int dispatch(const section_registry *registry, int status, const parsed_section *sections,
             uint32_t count, void *native, void *tail, int commit) {
    dispatching = 1;
    int result = 1;
    j5_event event = {};
    event.what = J5_EVENT_READ;
    event.file = registry->file;
    event.phase = registry->file == J5_FILE_RP4 ? J5_PHASE_RESTORE : commit ? J5_PHASE_COMMIT : J5_PHASE_PROBE;
    for (uint32_t i = 0; i < registry->count; ++i) {
        const section_slot *slot = &registry->slots[i];
        const parsed_section *found = nullptr;
        for (uint32_t j = 0; j < count && found == nullptr; ++j)
            if (strcmp(sections[j].name, slot->name) == 0) found = &sections[j];
        section_view view;
        const section_view *shown = nullptr;
        // The caller's status reaches only slots without a match: given STATUS_ABSENT and a file
        // holding just "a", slot "a" gets STATUS_PRESENT and slot "b" gets STATUS_ABSENT with a
        // null view.
        int slot_status = status;
        if (found) {
            view = {found->version, found->format, found->data, found->length};
            shown = &view;
            slot_status = STATUS_PRESENT;
        }
        int returned = 0;
        if (slot->reader_rp4) {
            slot->reader_rp4(slot_status, shown);
        } else if (slot->reader_gst) {
            returned = slot->reader_gst(slot_status, shown, native, tail, commit);
            // A refusal does not end the loop, so later readers still run.
            if (!returned) result = 0;
        } else {
            continue;
        }
        event.section = slot->name;
        event.status = slot_status;
        event.view = shown;
        event.returned = returned;
        tell_watcher(&event);
    }
    dispatching = 0;
    return result;
}

}
