/* A C++ plugin whose J5_Apply lacks extern "C": it is exported as
   _Z8J5_ApplyPK12j5_apply_ctx, a name no loader looks for. */
#include "trailmark_loader.h"

extern "C" {
__declspec(dllexport) extern j5_manifest j5_manifest_data;
__declspec(dllexport) extern const struct j5_def *const j5_def_table;
__declspec(dllexport) extern const uint32_t j5_def_count;
}
j5_manifest j5_manifest_data = J5_MANIFEST("kit.mangled", "kit mangled", "1.0.0", "J5_Apply without extern C");
const struct j5_def *const j5_def_table = nullptr;
const uint32_t j5_def_count = 0;

__declspec(dllexport) int J5_CDECL J5_Apply(const j5_apply_ctx *ctx) { return ctx != nullptr; }
