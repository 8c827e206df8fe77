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
    /* The null test comes first, then abi, since the meaning of the later fields depends on it.
       header_check() passes NULL and relies on getting 0 here. */
    if (ctx == NULL || ctx->abi != J5_APPLY_ABI || ctx->base == 0u || ctx->log == NULL) return 0;
    kept_log = ctx->log;
    kept_log("%s %s", manifest.id, manifest.version);
    write = ctx->write;
    /* A missing write function is accepted; one that is present gets called and must return
       non-zero. A non-zero pool ends the chain before that call. */
    return ctx->pool == 0u && (write == NULL || write(0u, "x", 1u, "check")) && no_defs == NULL &&
           manifest.word0 == J5_MANIFEST_WORD0 && manifest.word4 == J5_MANIFEST_WORD4 &&
           manifest.word5 != NULL && manifest.word6 == J5_MANIFEST_WORD6 && manifest.name != NULL &&
           manifest.description != NULL && manifest.words7_14[7] == 0u;
}

/* A loader's side: the patch record, a shared-hook registry and the module
   query, as a loader module exports them. */
static j5_link check_link = {J5_LINK_ABI, 0u, 0u, 0u};

static int J5_CDECL shared_hook_abi(void) { return J5_LINK_ABI; }

static int J5_CDECL register_shared_hook(const j5_def *def) {
    /* The link is tested for null here because the next line reads through it. Only the two hook
       kinds get past this point. */
    if ((def->kind != DEF_HOOK_CALL && def->kind != DEF_HOOK_ENTRY) || def->link == NULL) return 0;
    if (def->link->abi != J5_LINK_ABI || def->link->reserved != 0u || def->expect == NULL) return 0;
    /* The link belongs to the caller and is filled in place; loader_check() takes a non-zero next
       as proof that this ran. */
    def->link->next = (uintptr_t)def->target;
    def->link->spare = def->rva;
    return def->len >= 5u && def->reserved == 0u && def->name != NULL;
}

static int J5_CDECL get_module(const char *id, j5_module_info *info) {
    /* The caller must set size before the call, and id must point to a string, since its first
       character is read without a null test. */
    if (info->size != J5_MODULE_INFO_SIZE || id[0] == '\0') return 0;
    info->state = 2u;
    return info->more[3] == 0u;
}

static int loader_check(void) {
    static const uint8_t nops[2] = {0x90, 0x90};
    static const enum j5_def_kind kinds[] = {DEF_CALL,      DEF_JMP,      DEF_BYTES,     DEF_SKIP,
                                             DEF_POOL_CALL, DEF_POOL_JMP, DEF_HOOK_CALL, DEF_HOOK_ENTRY};
    j5_module_info info = {J5_MODULE_INFO_SIZE, 0u, {0u, 0u, 0u, 0u}};
    j5_shared_hook_abi_fn abi = shared_hook_abi;
    j5_register_shared_hook_fn reg = register_shared_hook;
    j5_get_module_fn query = get_module;
    /* Starts as a two-byte patch to exercise the bytes member, then is turned into an entry hook
       below: kind, length, expected bytes, target and link all change before it is registered. */
    j5_def def = {DEF_BYTES, 0x100u, 2u, "?? 8b", NULL, {nops}, 0u, "check.bytes"};
    if (def.bytes[1] != 0x90 || kinds[7] != DEF_HOOK_ENTRY) return 0;
    def.kind = (uint32_t)kinds[7];
    def.len = 5u;
    def.expect = "55 89 e5 83 ec";
    def.target = nops;
    def.link = &check_link;
    /* The order matters: reg() fills check_link and query() fills info, so each result is read
       only after the call that produces it. */
    return abi() == J5_LINK_ABI && reg(&def) && check_link.next != 0u && query("velorun", &info) &&
           info.state == 2u;
}

static uint8_t kept[64];
static uint32_t kept_length;

static uint32_t J5_CDECL write_section(uint8_t *dest, uint32_t capacity) {
    uint32_t i;
    if (capacity < 4) return 0;
    /* Copies the four letters without the terminating zero, so the section is exactly four bytes
       long. */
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
    /* A present section of more than 64 bytes matches neither branch, so the earlier copy and its
       length stay. Absent and invalid sections empty it. */
    if (status == STATUS_PRESENT && view->length <= sizeof kept) {
        for (i = 0; i < view->length; ++i) kept[i] = view->data[i];
        kept_length = view->length;
    } else if (status == STATUS_ABSENT || status == STATUS_INVALID) {
        kept_length = 0;
    }
}

/* A missing or invalid section counts as success. With commit 0 the format must be 1 and the
   version non-empty; with commit set, a present section is accepted without a look. */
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
        /* The chain yields 0 or 1, so an event adds at most one to the count; the other cases work
           the same way. */
        events_seen += event->status == 0 && event->reason != J5_REFUSED_NONE;
        break;
    case J5_EVENT_WRITE:
        /* Counts overruns only: 65 bytes written into a capacity of 64 add one, 64 bytes add
           nothing. */
        events_seen += event->written > event->capacity && event->file == J5_FILE_RP4;
        break;
    case J5_EVENT_READ:
        /* RP4 readers return nothing, so the returned value is consulted for GST events alone. */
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
    /* The array sets the bound, so a reason added to it is checked too. J5_REFUSED_NONE must have
       a text like the others. */
    for (i = 0; i < sizeof reasons / sizeof reasons[0]; ++i)
        if (d->refusal_text(reasons[i])[0] == '\0') return 0;
    d->watch(NULL);
    return d->last_refusal() == J5_REFUSED_NONE && events_seen > 0;
}

/* Returns non-zero on success. Assigning each function to a pointer of its public type makes the
   compiler compare the signatures, calling convention included. */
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
    /* The name example is used once on each side, as the registries keep separate names. The chain
       stops at the first refusal. */
    int ok = reg_rp4(J5_SECTIONS_ABI, "example", "1.0", 1u, 64u, w, r) &&
             reg_gst(J5_SECTIONS_ABI, "example", "1.0", 1u, J5_SECTION_CAPACITY_MAX, w, g) &&
             reg_gst(J5_SECTIONS_ABI, "plain", "1", 1u, 1u, plain, NULL);
    if (io == NULL) return 0;
    /* capture() has to come first: captured() then hands out the block it built and stores its
       length in size. */
    io->capture();
    block = io->captured(&size);
    /* Null native and tail pointers work here because read_gst() ignores both. Commit is 0, so its
       check of format and version decides the result. */
    ok = ok && io->has_reader(block, size, "example", 1u) &&
         io->load(block, size, NULL, NULL, 0) && J5_SECTION_NAME_MAX == 31u &&
         J5_SECTION_VERSION_MAX == 31u && J5_SECTION_SLOTS == 32u && J5_BLOCK_MAX == 0x100000u;
    return ok && diagnostics_check() && loader_check() && start(NULL) == 0;
}
