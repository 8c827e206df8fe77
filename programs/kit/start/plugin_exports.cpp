/*
 * Checks the three data exports of a loaded plugin and takes its id and patch count from them. The
 * manifest is checked first, then the table with its count, and the first problem found is the one
 * reported. Each pointer is tested against the process's memory map before it is followed, so a
 * bad one gives a message instead of an access violation.
 */
#include "programs/kit/start/plugin_exports.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "engine/def.h"
#include "host/loader_abi.h"

namespace {

const size_t TEXT_MAX = 255;
const uint32_t PATCHES_MAX = 0x10000; /* far beyond any real table; keeps count * 32 from wrapping */

/* size bytes from p lie in committed memory the process may read. */
bool readable(const void *p, size_t size) {
    const DWORD READ = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // A null pointer, or a range that wraps past the top of the address space, is refused before
    // the walk starts.
    uintptr_t at = (uintptr_t)p, end = at + size;
    if (at == 0 || end < at) return false;
    // VirtualQuery describes one run of pages with the same state, so a range may need several
    // turns. For 0x200 bytes from 0x10000F00 with a run that ends at 0x10001000, the second turn
    // checks the rest.
    while (at < end) {
        MEMORY_BASIC_INFORMATION m;
        if (VirtualQuery((const void *)at, &m, sizeof m) == 0) return false;
        // A guard page counts as unreadable although its protection allows reading: the first
        // touch would raise an exception.
        if (m.State != MEM_COMMIT || (m.Protect & PAGE_GUARD) || !(m.Protect & READ)) return false;
        at = (uintptr_t)m.BaseAddress + m.RegionSize;
    }
    return true;
}

/* The manifest's text field `what`: "" when it is a readable, non-empty
   NUL-terminated string of at most TEXT_MAX bytes, else what is wrong. */
std::string text_problem(const char *text, const char *what, std::string *out) {
    if (text == nullptr) return std::string("its ") + what + " is null";
    out->clear();
    // Runs to TEXT_MAX inclusive, so that 255 characters and their NUL still pass.
    for (size_t i = 0; i <= TEXT_MAX; ++i) {
        // Tested byte by byte, because a valid string may end just before a page that cannot be
        // read.
        if (!readable(text + i, 1)) break;
        if (text[i] == '\0') return out->empty() ? std::string("its ") + what + " is empty" : "";
        *out += text[i];
    }
    return std::string("its ") + what + " points at no string (NUL-terminated, at most 255 bytes)";
}

std::string manifest_problem(const j5_manifest *m, PluginData *data) {
    if (m == nullptr)
        return "exports no j5_manifest_data: the game's loader reads every plugin's manifest from it (fill it "
               "with J5_MANIFEST, trailmark_loader.h)";
    const std::string malformed = "j5_manifest_data is malformed: ";
    if (!readable(m, sizeof *m)) return malformed + "its 64 bytes cannot be read";
    if (m->word0 != J5_MANIFEST_WORD0) {
        char text[96];
        std::snprintf(text, sizeof text, "word 0 is %lu, not %u (fill it with J5_MANIFEST)", (unsigned long)m->word0,
                      J5_MANIFEST_WORD0);
        return malformed + text;
    }
    std::string name, version;
    // Each later field is looked at only while why is empty. Just the id is kept for the caller;
    // name and version are read for the check alone.
    std::string why = text_problem(m->id, "id", &data->id);
    if (why.empty()) why = text_problem(m->name, "name", &name);
    if (why.empty()) why = text_problem(m->version, "version", &version);
    return why.empty() ? "" : malformed + why;
}

std::string patch_table_problem(const j5_def *const *table, const uint32_t *count, PluginData *data) {
    // These two tests are for a missing export. The address of an exported variable is not null
    // even when the variable holds null.
    if (table == nullptr)
        return "exports no j5_def_table: the game's loader reads every plugin's patch table from it (a section "
               "plugin exports a null one)";
    if (count == nullptr)
        return "exports no j5_def_count: the game's loader reads the length of the patch table from it (a section "
               "plugin exports 0)";
    if (!readable(table, sizeof *table)) return "j5_def_table is malformed: the pointer cannot be read";
    if (!readable(count, sizeof *count)) return "j5_def_count is malformed: it cannot be read";
    data->patches = *count;
    char text[160];
    // With a count of 0 the table's value does not matter, so a section plugin may export a null
    // one.
    if (*count == 0) return "";
    if (*table == nullptr) {
        std::snprintf(text, sizeof text,
                      "j5_def_table is malformed: it is null, but j5_def_count gives %lu patch record(s) (a section "
                      "plugin exports j5_def_count 0)",
                      (unsigned long)*count);
        return text;
    }
    // The limit is tested first, so the product is worked out only for a count that cannot make it
    // wrap.
    if (*count > PATCHES_MAX || !readable(*table, *count * sizeof(j5_def))) {
        std::snprintf(text, sizeof text,
                      "j5_def_table is malformed: it does not point at the %lu patch record(s) j5_def_count gives",
                      (unsigned long)*count);
        return text;
    }
    // The kinds can be read now that the whole table is known to be readable. Records are numbered
    // from 0 in the message.
    for (uint32_t i = 0; i < *count; ++i) {
        uint32_t kind = (*table)[i].kind;
        if (kind < DEF_CALL || kind > DEF_HOOK_ENTRY) {
            std::snprintf(text, sizeof text, "j5_def_table is malformed: record %lu has kind %lu (kinds are 1 to 8)",
                          (unsigned long)i, (unsigned long)kind);
            return text;
        }
    }
    return "";
}

// For a data export GetProcAddress gives the variable's address. So j5_def_table arrives as a
// pointer to the plugin's table pointer, and j5_def_count as a pointer to the number.
template <typename T> T *exported(HMODULE module, const char *name) {
    return (T *)(void *)GetProcAddress(module, name);
}

}  // namespace

// *data may be partly filled when a problem is returned, so it is to be used only after "".
std::string read_plugin_data(void *handle, PluginData *data) {
    HMODULE module = (HMODULE)handle;
    std::string why = manifest_problem(exported<const j5_manifest>(module, "j5_manifest_data"), data);
    if (why.empty())
        why = patch_table_problem(exported<const j5_def *const>(module, "j5_def_table"),
                                  exported<const uint32_t>(module, "j5_def_count"), data);
    return why;
}
