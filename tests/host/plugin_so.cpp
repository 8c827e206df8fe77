/*
 * Loads a module with dlopen and looks up its exports by name, and builds an apply context whose
 * writes land in the simulated region and whose log is captured. A failed load or a missing export
 * shows only as a null member, for the caller to check.
 */
#include "tests/host/plugin_so.h"

#include <dlfcn.h>

#include <cstring>

#include "tests/host/sim/sim_host.h"
#include "tests/support/log_capture.h"

namespace {
extern "C" int J5_CDECL write_into_region(uint32_t rva, const void *bytes, uint32_t len, const char *) {
    // The length is compared with the room left behind rva, because rva + len could wrap past 32
    // bits and pass.
    if (rva >= HOST_REGION_SIZE || len > HOST_REGION_SIZE - rva) return 0;
    std::memcpy(sim_at(rva), bytes, len);
    return 1;
}
}  // namespace

Plugin load_plugin(const std::string &path) {
    Plugin p;
    p.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (p.handle == nullptr) return p;
    p.apply = (int(J5_CDECL *)(const j5_apply_ctx *))dlsym(p.handle, "J5_Apply");
    p.rp4_register = (J5RP4_Register_fn)dlsym(p.handle, "J5RP4_Register");
    p.gst_register = (J5GST_RegisterMetadata_fn)dlsym(p.handle, "J5GST_RegisterMetadata");
    p.metadata_io = (J5GST_GetMetadataIO_fn)dlsym(p.handle, "J5GST_GetMetadataIO");
    p.diagnostics = (J5_GetDiagnostics_fn)dlsym(p.handle, "J5_GetDiagnostics");
    p.manifest = dlsym(p.handle, "j5_manifest_data");
    p.def_table = (const j5_def *const *)dlsym(p.handle, "j5_def_table");
    p.def_count = (const uint32_t *)dlsym(p.handle, "j5_def_count");
    return p;
}

j5_apply_ctx sim_apply_ctx() {
    j5_apply_ctx ctx{};
    ctx.abi = J5_APPLY_ABI;
    ctx.base = SIM_BASE;
    ctx.write = write_into_region;
    ctx.log = capture_log;
    return ctx;
}
