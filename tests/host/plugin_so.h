#ifndef TRAILMARK_TESTS_PLUGIN_SO_H
#define TRAILMARK_TESTS_PLUGIN_SO_H

#include <string>

#include "engine/def.h"
#include "host/loader_abi.h"
#include "sections/trailmark_sections.h"

/* trailmark.so loaded the way a loader loads the DLL: only through its
   eight exports. */
struct Plugin {
    void *handle = nullptr;
    int(J5_CDECL *apply)(const j5_apply_ctx *) = nullptr;
    J5RP4_Register_fn rp4_register = nullptr;
    J5GST_RegisterMetadata_fn gst_register = nullptr;
    J5GST_GetMetadataIO_fn metadata_io = nullptr;
    J5_GetDiagnostics_fn diagnostics = nullptr;
    const void *manifest = nullptr;
    const j5_def *const *def_table = nullptr;
    const uint32_t *def_count = nullptr;
};

bool sim_map_region();
Plugin load_plugin(const std::string &path);
/* A loader context over the simulated host: write copies into the region,
   log goes to logged(). */
j5_apply_ctx sim_apply_ctx();

#endif
