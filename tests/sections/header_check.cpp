// The public headers from C++: the same uses as header_check.c, plus the
// linkage the C declarations must have.
#include "trailmark_loader.h"
#include "trailmark_sections.h"

// A loader plugin's records, as a C++ plugin exports them.
extern "C" j5_manifest j5_manifest_data;
// The extern "C" declaration just before gives this definition C linkage; without it the data
// would follow C++ naming rules.
j5_manifest j5_manifest_data = J5_MANIFEST("check", "Check", "1.0.0", "the header check");
// A const object at namespace scope has internal linkage in C++, so the definition below would
// stay private to this unit without this declaration.
extern "C" const struct j5_def *const j5_def_table;
const struct j5_def *const j5_def_table = NULL;

// Null is tested first, so start(NULL) in header_check_cpp returns 0 without touching ctx.
extern "C" int J5_CDECL J5_Apply(const j5_apply_ctx *ctx) {
    if (ctx == NULL || ctx->abi != J5_APPLY_ABI || ctx->log == NULL) return 0;
    ctx->log("%s", j5_manifest_data.id);
    return j5_def_table == NULL;
}

namespace {

// Writes four bytes with no NUL and returns their count, or writes nothing and returns 0 when
// capacity is below 4.
uint32_t J5_CDECL write_section(uint8_t *dest, uint32_t capacity) {
    if (capacity < 4) return 0;
    for (uint32_t i = 0; i < 4; ++i) dest[i] = (uint8_t)"data"[i];
    return 4;
}

// The status test comes before any use of view, and the length test keeps the copy inside the 64
// bytes of kept.
void J5_CDECL read_rp4(int status, const section_view *view) {
    static uint8_t kept[64];
    if (status == STATUS_PRESENT && view->length <= sizeof kept)
        for (uint32_t i = 0; i < view->length; ++i) kept[i] = view->data[i];
}

// For a status other than present the first operand decides the result, so view is not read.
int J5_CDECL read_gst(int status, const section_view *view, void *, void *, int commit) {
    return status != STATUS_PRESENT || commit != 0 || view->format == 1u;
}

// No convention named: the default is the C convention, which the
// header's types must be.
int default_convention_reader(int status, const section_view *, void *, void *, int) { return status; }

// last is overwritten before it is read, so a view pointer left from an earlier event is not
// followed.
void J5_CDECL watch_events(const j5_event *event) {
    static j5_event last;
    last = *event;
    if (last.what == J5_EVENT_READ && last.view != NULL && last.phase == J5_PHASE_COMMIT)
        read_rp4(last.status, last.view);
}

// A loader module's registry over trailmark's records.
j5_link check_link = {J5_LINK_ABI, 0u, 0u, 0u};
const j5_def check_def = {DEF_HOOK_ENTRY, 0x100u, 6u, "51 56 57 83 ec 0c", &check_link, {NULL}, 0u, "check.entry"};

// Writes through def->link, so a copy of check_def still changes the one check_link, which
// header_check_cpp then inspects.
int J5_CDECL register_shared_hook(const j5_def *def) {
    if (def->kind != DEF_HOOK_ENTRY || def->link == NULL || def->link->abi != J5_LINK_ABI) return 0;
    def->link->next = (uintptr_t)def->target;
    return 1;
}

// The result depends on the caller having set info->size; "velorun" starts with 'v', so state
// becomes 2.
int J5_CDECL get_module(const char *id, j5_module_info *info) {
    info->state = id[0] == 'v' ? 2u : 0u;
    return info->size == J5_MODULE_INFO_SIZE;
}

}  // namespace

// Taking each address into its _fn type makes a mismatch in signature or convention a compile
// error. Returns 1 only if the runtime checks pass too.
extern "C" int header_check_cpp() {
    J5RP4_Register_fn reg_rp4 = &J5RP4_Register;
    J5GST_RegisterMetadata_fn reg_gst = &J5GST_RegisterMetadata;
    J5GST_GetMetadataIO_fn get_io = &J5GST_GetMetadataIO;
    J5_Apply_fn start = &J5_Apply;
    const gst_io_table *io = get_io(J5_SECTIONS_ABI);
    J5_GetDiagnostics_fn get_diagnostics = &J5_GetDiagnostics;
    const j5_diagnostics *diagnostics = get_diagnostics(J5_DIAGNOSTICS_ABI);
    if (io == NULL || diagnostics == NULL || start(NULL) != 0) return 0;
    j5_def def = check_def;
    def.link = &check_link;
    j5_register_shared_hook_fn reg = register_shared_hook;
    j5_get_module_fn query = get_module;
    j5_module_info info = {J5_MODULE_INFO_SIZE, 0u, {0u, 0u, 0u, 0u}};
    if (!reg(&def) || check_link.next == 0u || !query("velorun", &info) || info.state != 2u) return 0;
    diagnostics->watch(watch_events);
    uint32_t size = 0;
    const uint8_t *block = io->captured(&size);
    // Built after the captured call, because it copies the size that call was given to fill in.
    section_view view = {"1", 1u, block, size};
    read_rp4(STATUS_INVALID, &view);
    // The && chain stops at the first failure. The registrations must precede has_reader, which
    // asks about "example". Two of them pass no writer, one with capacity 0.
    return reg_rp4(J5_SECTIONS_ABI, "example", "1", 1u, 16u, write_section, read_rp4) &&
           reg_gst(J5_SECTIONS_ABI, "example", "1", 1u, 16u, NULL, read_gst) &&
           reg_gst(J5_SECTIONS_ABI, "plain", "1", 1u, 0u, NULL, default_convention_reader) &&
           io->has_reader(block, size, "example", 1u) && io->load(block, size, NULL, NULL, 1) &&
           diagnostics->last_refusal() == J5_REFUSED_NONE &&
           diagnostics->refusal_text(J5_REFUSED_DUPLICATE)[0] != '\0';
}
