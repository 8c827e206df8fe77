#include "programs/kit/callbacks/registration_hook.h"

#include <cstring>

#include "programs/kit/callbacks/budget_ledger.h"
#include "programs/kit/callbacks/io_table_hook.h"
#include "programs/kit/callbacks/section_registry.h"
#include "programs/kit/callbacks/writer_timing.h"
#include "programs/kit/fences/reader_fence.h"
#include "programs/kit/fences/writer_fence.h"
#include "programs/kit/start/import_table.h"

namespace {

typedef FARPROC(WINAPI *get_proc_address_fn)(HMODULE, LPCSTR);

HMODULE trailmark_module;
J5RP4_Register_fn real_rp4;
J5GST_RegisterMetadata_fn real_gst;

/* Registers through trailmark's real export with the writer's and the
   reader's stand-ins; once registered, the fences learn whose they are. */
template <typename Reader>
int register_fenced(int(J5_CDECL *real)(uint32_t, const char *, const char *, uint32_t, uint32_t, section_writer, Reader),
                    const char *kind, uint32_t abi, const char *name, const char *version, uint32_t format,
                    uint32_t capacity, section_writer writer, Reader reader) {
    int writer_slot = writer_timing_wrap(writer), reader_slot = reader_fence_wrap(reader);
    int ok = real(abi, name, version, format, capacity, writer_timing_stand_in(writer_slot, writer),
                  reader_fence_stand_in(reader_slot, reader));
    // A refused registration gives both slots back and leaves no trace in the registry or the
    // ledger.
    if (!ok) {
        writer_timing_release(writer_slot);
        reader_fence_release(reader_slot);
        return ok;
    }
    section_registry_add(kind, name, version, format);
    writer_fence_name(writer_slot, kind, name, writer);
    // A section without a writer is not entered in the budget. The comparison gives 1 for "gst"
    // and 0 for "rp4", the ledger's kinds.
    if (writer != nullptr) budget_reserved(kind[0] == 'g', name, capacity, (const void *)writer);
    reader_fence_name(reader_slot, kind, name, (const void *)reader);
    return ok;
}

int J5_CDECL rp4_register(uint32_t abi, const char *name, const char *version, uint32_t format, uint32_t capacity,
                          section_writer writer, rp4_reader reader) {
    return register_fenced(real_rp4, "rp4", abi, name, version, format, capacity, writer, reader);
}

int J5_CDECL gst_register(uint32_t abi, const char *name, const char *version, uint32_t format, uint32_t capacity,
                          section_writer writer, gst_reader reader) {
    return register_fenced(real_gst, "gst", abi, name, version, format, capacity, writer, reader);
}

// Looks the export up at each call; a trailmark without it gives the plugin null.
const gst_io_table *J5_CDECL get_io(uint32_t abi) {
    J5GST_GetMetadataIO_fn real_get = (J5GST_GetMetadataIO_fn)(void *)GetProcAddress(trailmark_module, "J5GST_GetMetadataIO");
    return real_get ? io_table_for_plugin(real_get(abi)) : nullptr;
}

// Any other module or name gets the system's answer. The ordinal test must come before strcmp,
// which would read the ordinal as an address.
FARPROC WINAPI plugin_get_proc_address(HMODULE module, LPCSTR name) {
    /* A name, not an ordinal (whose high word is 0). */
    if (module == trailmark_module && module != nullptr && ((uintptr_t)name >> 16) != 0) {
        if (std::strcmp(name, "J5RP4_Register") == 0) return (FARPROC)(void *)rp4_register;
        if (std::strcmp(name, "J5GST_RegisterMetadata") == 0) return (FARPROC)(void *)gst_register;
        if (std::strcmp(name, "J5GST_GetMetadataIO") == 0) return (FARPROC)(void *)get_io;
    }
    return GetProcAddress(module, name);
}

}  // namespace

// Must run before registration_hook_plugin(), which refuses while either function is null.
void registration_hook_start(HMODULE trailmark, J5RP4_Register_fn rp4, J5GST_RegisterMetadata_fn gst) {
    trailmark_module = trailmark;
    real_rp4 = rp4;
    real_gst = gst;
}

bool registration_hook_plugin(HMODULE plugin) {
    void **slot = import_slot(plugin, "GetProcAddress");
    return slot != nullptr && real_rp4 != nullptr && real_gst != nullptr &&
           redirect_import(slot, (void *)plugin_get_proc_address);
}
