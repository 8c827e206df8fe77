/*
 * Loads the DLL from a UTF-8 path and looks up each export by name.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "loader/trailmark_module.h"

namespace {
// T is deduced from the slot, so one helper serves function and data exports; a name not found
// stores null.
template <typename T> void find(HMODULE module, const char *name, T &slot) {
    slot = (T)(void *)GetProcAddress(module, name);
}
}  // namespace

TrailmarkModule load_trailmark(const std::string &path) {
    TrailmarkModule m;
    /* Paths are UTF-8; Windows opens them as UTF-16. */
    wchar_t wide[4096];
    // Length -1 converts the NUL too. Invalid UTF-8 or a path over 4096 units with its NUL yields
    // 0, hence a null handle.
    HMODULE module = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide, 4096) > 0
                         ? LoadLibraryW(wide)
                         : nullptr;
    m.handle = (void *)module;
    if (module == nullptr) return m;
    find(module, "J5_Apply", m.apply);
    find(module, "J5RP4_Register", m.rp4_register);
    find(module, "J5GST_RegisterMetadata", m.gst_register);
    find(module, "J5GST_GetMetadataIO", m.metadata_io);
    find(module, "J5_GetDiagnostics", m.diagnostics);
    find(module, "j5_manifest_data", m.manifest);
    find(module, "j5_def_table", m.def_table);
    find(module, "j5_def_count", m.def_count);
    return m;
}
