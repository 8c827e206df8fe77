/* The registration exports of the real DLL, called as a plugin of another
   interface generation, or too early, or from inside a reader, would call
   them: refusals that must read none of the strings they are given. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "trailmark_sections.h"
#include "loader/trailmark_module.h"
#include "simgame/sim_host.h"
#include "tests/wine/tier.h"

namespace tier {

/* A caller of another abi may mean something else by every other argument:
   names, versions and callbacks on a no-access page must not be touched. */
void scenario_other_abi() {
    uint8_t *page = (uint8_t *)VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    expect(page != nullptr, "VirtualAlloc failed, error %lu", GetLastError());
    if (page == nullptr) return;
    const char *name = (const char *)page, *version = (const char *)page + 8;
    section_writer writer = (section_writer)(void *)(page + 16);
    const j5_diagnostics *diagnostics = plugin.diagnostics(J5_DIAGNOSTICS_ABI);
    int rp4_result = plugin.rp4_register(2, name, version, 7, 16, writer, (rp4_reader)(void *)(page + 32));
    expect(rp4_result == 0 && diagnostics->last_refusal() == J5_REFUSED_ABI,
           "J5RP4_Register with abi 2: %d, reason %u", rp4_result, diagnostics->last_refusal());
    int gst_result = plugin.gst_register(0xFFFFFFFFu, name, version, 7, 16, writer, (gst_reader)(void *)(page + 48));
    expect(gst_result == 0 && diagnostics->last_refusal() == J5_REFUSED_ABI,
           "J5GST_RegisterMetadata with abi 0xFFFFFFFF: %d, reason %u", gst_result, diagnostics->last_refusal());
    VirtualFree(page, 0, MEM_RELEASE);
}

namespace {

const j5_diagnostics *diagnostics() { return plugin.diagnostics(J5_DIAGNOSTICS_ABI); }

/* Registration events seen, and how many of them showed a name. */
int register_events, named_events;
void J5_CDECL count_registrations(const j5_event *event) {
    if (event->what != J5_EVENT_REGISTER) return;
    ++register_events;
    if (event->section != nullptr) ++named_events;
}

uint8_t *no_access_page() {
    uint8_t *page = (uint8_t *)VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    expect(page != nullptr, "VirtualAlloc failed, error %lu", GetLastError());
    return page;
}

/* Both exports with abi 1, name and version on the page, unwatched and
   watched; each must be refused for reason and show no name. */
void register_unreadable(const uint8_t *page, uint32_t reason, const char *when) {
    const char *name = (const char *)page, *version = (const char *)page + 8;
    for (int watched = 0; watched < 2; ++watched) {
        register_events = named_events = 0;
        diagnostics()->watch(watched ? count_registrations : nullptr);
        int rp4_result = plugin.rp4_register(1, name, version, 7, 16, nullptr, (rp4_reader)(void *)(page + 32));
        uint32_t rp4_reason = diagnostics()->last_refusal();
        int gst_result = plugin.gst_register(1, name, version, 7, 0, nullptr, (gst_reader)(void *)(page + 48));
        uint32_t gst_reason = diagnostics()->last_refusal();
        diagnostics()->watch(nullptr);
        expect(rp4_result == 0 && rp4_reason == reason && gst_result == 0 && gst_reason == reason,
               "%s%s: results %d/%d, reasons %u/%u", when, watched ? ", watched" : "", rp4_result, gst_result,
               rp4_reason, gst_reason);
        expect(register_events == (watched ? 2 : 0) && named_events == 0,
               "%s%s: %d registration event(s), %d with a name", when, watched ? ", watched" : "", register_events,
               named_events);
    }
}

const uint8_t *inside_page;
void J5_CDECL registering_reader(int, const section_view *) {
    register_unreadable(inside_page, J5_REFUSED_DURING_DELIVERY, "from inside a reader");
}

}  // namespace

void scenario_before_apply() {
    uint8_t *page = no_access_page();
    if (page == nullptr) return;
    register_unreadable(page, J5_REFUSED_NOT_APPLIED, "before J5_Apply");
    VirtualFree(page, 0, MEM_RELEASE);
}

void scenario_inside_reader() {
    uint8_t *page = no_access_page();
    if (page == nullptr) return;
    inside_page = page;
    expect(plugin.rp4_register(1, "inside.reader", "1", 3, 0, nullptr, registering_reader) == 1,
           "registering the reader that registers failed");
    std::string path = file_in("inside.rp4");
    sim_rp4_save(path, 0);
    sim_rp4_restore(path);
    VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace tier
