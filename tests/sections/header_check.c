/* Uses every name of the public headers; compiled by the header tests with
   several compilers in strict modes, some without a C library. */
#include "trailmark_loader.h"
#include "trailmark_sections.h"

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

static uint32_t events_seen;

static void J5_CDECL watch_events(const j5_event *event) {
    switch (event->what) {
    case J5_EVENT_REGISTER:
        events_seen += event->status == 0 && event->reason != J5_REFUSED_NONE;
        break;
    case J5_EVENT_WRITE:
        events_seen += event->written > event->capacity && event->file == J5_FILE_RP4;
        break;
    case J5_EVENT_READ:
        events_seen += event->view != NULL && event->section[0] != '\0' &&
                       (event->phase == J5_PHASE_RESTORE || event->phase == J5_PHASE_PROBE ||
                        event->phase == J5_PHASE_COMMIT) &&
                       (event->file == J5_FILE_GST ? event->returned : 1);
        break;
    default:
        break;
    }
}

/* Every refusal reason by name, so a renamed or missing one fails. */
static const uint32_t reasons[] = {
    J5_REFUSED_NONE,           J5_REFUSED_NOT_APPLIED,   J5_REFUSED_ABI,
    J5_REFUSED_DURING_DELIVERY, J5_REFUSED_NAME_EMPTY,   J5_REFUSED_VERSION_MISSING,
    J5_REFUSED_NAME_TOO_LONG,  J5_REFUSED_VERSION_TOO_LONG, J5_REFUSED_VERSION_SYNTAX,
    J5_REFUSED_FORMAT_ZERO,    J5_REFUSED_NO_CALLBACKS, J5_REFUSED_CAPACITY,
    J5_REFUSED_REGISTRY_FULL,  J5_REFUSED_NAME_CHARS,   J5_REFUSED_DUPLICATE,
    J5_REFUSED_BUDGET};

static int diagnostics_check(void) {
    J5_GetDiagnostics_fn get = J5_GetDiagnostics;
    const j5_diagnostics *d = get(J5_DIAGNOSTICS_ABI);
    j5_watcher w = watch_events;
    uint32_t i;
    if (d == NULL) return 0;
    d->watch(w);
    for (i = 0; i < sizeof reasons / sizeof reasons[0]; ++i)
        if (d->refusal_text(reasons[i])[0] == '\0') return 0;
    d->watch(NULL);
    return d->last_refusal() == J5_REFUSED_NONE && events_seen > 0;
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
    return ok && diagnostics_check() && start(NULL) == 0;
}
