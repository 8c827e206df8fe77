/*
 * Opens the shared object and looks up each export by name.
 */
#include <dlfcn.h>

#include "loader/trailmark_module.h"

TrailmarkModule load_trailmark(const std::string &path) {
    TrailmarkModule m;
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of libraries loaded afterwards.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) return m;
    m.apply = (int(J5_CDECL *)(const j5_apply_ctx *))dlsym(m.handle, "J5_Apply");
    m.rp4_register = (J5RP4_Register_fn)dlsym(m.handle, "J5RP4_Register");
    m.gst_register = (J5GST_RegisterMetadata_fn)dlsym(m.handle, "J5GST_RegisterMetadata");
    m.metadata_io = (J5GST_GetMetadataIO_fn)dlsym(m.handle, "J5GST_GetMetadataIO");
    m.diagnostics = (J5_GetDiagnostics_fn)dlsym(m.handle, "J5_GetDiagnostics");
    m.manifest = dlsym(m.handle, "j5_manifest_data");
    // dlsym returns the variable's address, so readers dereference once to get the table.
    m.def_table = (const j5_def *const *)dlsym(m.handle, "j5_def_table");
    m.def_count = (const uint32_t *)dlsym(m.handle, "j5_def_count");
    return m;
}
