/* trailmark loaded the way a loader loads it: only through its exports.
   load_so.cpp loads trailmark.so (32-bit Linux), load_win32.cpp
   trailmark.j5p. */
#ifndef TRAILMARK_LOADER_TRAILMARK_MODULE_H
#define TRAILMARK_LOADER_TRAILMARK_MODULE_H

#include <string>

#include "engine/def.h"
#include "host/loader_abi.h"
#include "trailmark_sections.h"

struct TrailmarkModule {
    void *handle = nullptr; /* dlopen handle, or the HMODULE */
    int(J5_CDECL *apply)(const j5_apply_ctx *) = nullptr;
    J5RP4_Register_fn rp4_register = nullptr;
    J5GST_RegisterMetadata_fn gst_register = nullptr;
    J5GST_GetMetadataIO_fn metadata_io = nullptr;
    J5_GetDiagnostics_fn diagnostics = nullptr; /* null in a build without it */
    const void *manifest = nullptr;
    const j5_def *const *def_table = nullptr;
    const uint32_t *def_count = nullptr;
};

/* handle is null when the module does not load; missing exports stay null. */
TrailmarkModule load_trailmark(const std::string &path);

#endif
