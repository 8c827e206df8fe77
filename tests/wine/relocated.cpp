/* The Wine host's relocated mode: trailmark.j5p kept off its preferred
   base, so the loader relocates it. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "engine/def.h"
#include "loader/pe_file.h"
#include "tests/wine/relocation.h"
#include "tests/wine/tier.h"

namespace tier {

// Filled by keep_off_preferred_base and read again by scenario_relocated, so the first must have
// succeeded.
PreferredRange preferred;

// The range is half open: the first byte past the image counts as outside.
bool inside_module(const void *p) {
    uintptr_t lo = (uintptr_t)plugin_module, at = (uintptr_t)p;
    return at >= lo && at < lo + pe_image_size(plugin_module);
}

/* Runs before J5_Apply: the loader applied the base relocations, and the
   link records' start values, plain numbers, did not move with them. */
void scenario_relocated() {
    uintptr_t at = (uintptr_t)plugin_module;
    std::printf("  preferred base %#lx, loaded at %#lx\n", (unsigned long)preferred.base, (unsigned long)at);
    // Differing bases are not enough, since the images could still overlap. With a range of
    // 0x20000 bytes at 0x10000000, a load at 0x10020000 passes and one at 0x1001F000 fails.
    expect(at != preferred.base && (at + pe_image_size(plugin_module) <= preferred.base || at >= preferred.base + preferred.size),
           "the DLL overlaps its reserved preferred range");
    const j5_def *rows = *plugin.def_table;
    expect(inside_module(plugin.def_table) && inside_module(rows), "j5_def_table does not point into the module");
    for (uint32_t i = 0; i < 9; ++i) {
        const j5_def &d = rows[i];
        expect(inside_module(d.expect) && inside_module(d.name) && inside_module(d.target),
               "row %u: a pointer was not relocated into the module", i);
        // Only hook entry rows are required to have a link record here.
        if (d.kind == DEF_HOOK_ENTRY) expect(inside_module(d.link), "row %u: link record outside the module", i);
    }
    // The exact start value shows that no relocation delta was added. It has to be read before
    // J5_Apply, which can replace next with a continuation.
    expect(rows[3].link->next == 0x512690u, "rp4_restore_link starts at %#lx", (unsigned long)rows[3].link->next);
    expect(rows[4].link->next == 0x551720u, "gst_file_write_link starts at %#lx", (unsigned long)rows[4].link->next);
    const uint32_t *m = (const uint32_t *)plugin.manifest;
    // Words 1, 2, 3 and 5 are addresses, the others plain numbers. Word 1 is range-checked before
    // strcmp follows it.
    expect(inside_module((const void *)(uintptr_t)m[1]) && std::strcmp((const char *)(uintptr_t)m[1], "trailmark") == 0 &&
               m[2] == m[1] && std::strcmp((const char *)(uintptr_t)m[3], "1.1.0") == 0 &&
               std::strcmp((const char *)(uintptr_t)m[5], "cc eb fd 90 90 90 90") == 0 && m[0] == 2 && m[4] == 89 &&
               m[6] == 0x1000,
           "manifest words differ after relocation");
}

/* Before the plugin is loaded: occupy its preferred range. */
bool keep_off_preferred_base() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A truncated path comes back with n equal to the buffer size and is dropped. find_last_of
    // then gives npos, adding 1 wraps to 0, and the bare file name remains.
    std::string dll(self, n < sizeof self ? n : 0);
    dll.erase(dll.find_last_of("\\/") + 1);
    dll += "trailmark.j5p";
    std::string why;
    // The range must be read before it can be reserved; why holds the reason of whichever step
    // failed.
    if (!read_preferred_range(dll, &preferred, &why) || !reserve_range(preferred, &why)) {
        std::printf("FAIL keeping trailmark.j5p off its preferred base: %s\n", why.c_str());
        return false;
    }
    return true;
}


}  // namespace tier
