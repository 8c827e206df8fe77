/* Uses every name of the public headers; compiled by the header tests with
   several compilers in strict modes, some without a C library. */
#include "sections/trailmark_loader.h"
#include "sections/trailmark_sections.h"

/* A loader plugin's records. */
static j5_manifest manifest = J5_MANIFEST("check", "Check", "1.0.0", "the header check");
static const struct j5_def *const no_defs = NULL;
static j5_log_fn kept_log;

static int J5_CDECL apply(const j5_apply_ctx *ctx) {
    j5_write_fn write;
    if (ctx == NULL || ctx->abi != J5_APPLY_ABI || ctx->base == 0u || ctx->log == NULL) return 0;
    kept_log = ctx->log;
    kept_log("%s %s", manifest.id, manifest.version);
    write = ctx->write;
    return ctx->pool == 0u && (write == NULL || write(0u, "x", 1u, "check")) && no_defs == NULL &&
           manifest.word0 == J5_MANIFEST_WORD0 && manifest.word4 == J5_MANIFEST_WORD4 &&
           manifest.word5 != NULL && manifest.word6 == J5_MANIFEST_WORD6 && manifest.name != NULL &&
           manifest.description != NULL && manifest.words7_14[7] == 0u;
}

static uint8_t kept[64];
static uint32_t kept_length;

static uint32_t J5_CDECL write_section(uint8_t *dest, uint32_t capacity) {
    uint32_t i;
    if (capacity < 4) return 0;
    for (i = 0; i < 4; ++i) dest[i] = (uint8_t)"data"[i];
    return 4;
}

/* No convention named: the compilers' default is the C convention, which
   the header's types must be. */
static uint32_t default_convention_writer(uint8_t *dest, uint32_t capacity) {
    (void)dest;
    return capacity ? 0u : 0u;
}

static void J5_CDECL read_rp4(int status, const section_view *view) {
    uint32_t i;
    if (status == STATUS_PRESENT && view->length <= sizeof kept) {
        for (i = 0; i < view->length; ++i) kept[i] = view->data[i];
        kept_length = view->length;
    } else if (status == STATUS_ABSENT || status == STATUS_INVALID) {
        kept_length = 0;
    }
}

static int J5_CDECL read_gst(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native;
    (void)tail;
    if (status != STATUS_PRESENT) return 1;
    return commit == 0 ? view->format == 1u && view->version[0] != '\0' : 1;
}

int header_check(void) {
    J5_Apply_fn start = apply;
    J5RP4_Register_fn reg_rp4 = J5RP4_Register;
    J5GST_RegisterMetadata_fn reg_gst = J5GST_RegisterMetadata;
    J5GST_GetMetadataIO_fn get_io = J5GST_GetMetadataIO;
    section_writer w = write_section;
    section_writer plain = default_convention_writer;
    rp4_reader r = read_rp4;
    gst_reader g = read_gst;
    const gst_io_table *io = get_io(J5_SECTIONS_ABI);
    uint32_t size = 0;
    const uint8_t *block;
    int ok = reg_rp4(J5_SECTIONS_ABI, "example", "1.0", 1u, 64u, w, r) &&
             reg_gst(J5_SECTIONS_ABI, "example", "1.0", 1u, J5_SECTION_CAPACITY_MAX, w, g) &&
             reg_gst(J5_SECTIONS_ABI, "plain", "1", 1u, 1u, plain, NULL);
    if (io == NULL) return 0;
    io->capture();
    block = io->captured(&size);
    ok = ok && io->has_reader(block, size, "example", 1u) &&
         io->load(block, size, NULL, NULL, 0) && J5_SECTION_NAME_MAX == 31u &&
         J5_SECTION_VERSION_MAX == 31u && J5_SECTION_SLOTS == 32u && J5_BLOCK_MAX == 0x100000u;
    return ok && start(NULL) == 0;
}
