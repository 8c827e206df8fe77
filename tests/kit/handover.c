/* A plugin whose readers check, in reader-fuzz, that each case reaches
   them as the game's restore or load hands a section over: with
   registration and the IO table's load() refused (a delivery is running),
   the saved version or one of its older builds' ("1.1", "1.0", "0.0"), a
   format of the saved one or one next to it; a GST
   case first in a probe (commit 0, a copy of the GST file as native, tail
   4448 bytes into it), then at the commit point (commit 1, the game's GST
   memory): the same case when the probe accepted it, no section when it
   refused it. Its GST reader refuses every case of an odd length. A check
   that fails crashes the reader, which reader-fuzz names. The build with
   KIT_HANDOVER_WRONG expects the tail of every case but the saved section
   one byte further: it must fail at the first case. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.handover", "kit handover", "1.0.0", {0}};

static const char saved_state[] = "handover state";
#ifdef KIT_HANDOVER_WRONG
#define TAIL_OFFSET(view) ((view)->length == sizeof saved_state - 1 ? 4448 : 4449)
#else
#define TAIL_OFFSET(view) 4448
#endif
/* Where the game keeps the GST file it loads, from its base. */
enum { GAME_GST = 0x3C3C04, GAME_GST_TAIL = 0x3C4D64 };

static const gst_io_table *io;
static uintptr_t game;
static int fuzzing = 1;          /* the scenario of the last save is reader-fuzz, or none saved (--replay) */
static int probe_accepted = -1;  /* the last probe's answer, -1 when its commit came */
static uint32_t probe_length;

static void broken(const char *what) {
    kit_log("handover: %s", what);
    *(volatile int *)0 = 1;
}

static void check_delivery_running(const section_view *view) {
    static const uint8_t nothing[1];
    if (kit_rp4(J5_SECTIONS_ABI, "handover.late", "1", 1, 0, 0, 0) != 0) broken("a registration was accepted");
    if (io->load(nothing, sizeof nothing, (void *)nothing, (void *)nothing, 0) != 0) broken("load() was accepted");
    if (view == NULL || view->length == 0 || view->data == NULL) broken("a present section without a view");
    if (strcmp(view->version, "1.2") != 0 && strcmp(view->version, "1.1") != 0 && strcmp(view->version, "1.0") != 0 &&
        strcmp(view->version, "0.0") != 0)
        broken("neither the saved version nor one of its older ones");
    if (view->format < 6 || view->format > 8) broken("a format not next to the saved one");
}

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "handover notes"); }
static void J5_CDECL read_note(int status, const section_view *view) {
    if (fuzzing && status == STATUS_PRESENT) check_delivery_running(view);
}

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, saved_state); }
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    if (!fuzzing) return 1;
    if (!commit) {
        if (status != STATUS_PRESENT) return 1;
        check_delivery_running(view);
        if ((uint8_t *)tail != (uint8_t *)native + TAIL_OFFSET(view)) broken("a probe's tail is not 4448 bytes into native");
        if (*(const uint32_t *)native != 6308) broken("a probe's native data is not a GST file");
        if (probe_accepted >= 0) broken("a probe without the commit point after the one before");
        probe_accepted = (view->length & 1) == 0;
        probe_length = view->length;
        return probe_accepted;
    }
    if (native != (void *)(game + GAME_GST) || tail != (void *)(game + GAME_GST_TAIL))
        broken("a commit not into the game's memory");
    if (probe_accepted == 1 && (status != STATUS_PRESENT || view == NULL || view->length != probe_length))
        broken("an accepted probe's commit without its section");
    if (probe_accepted == 0 && status != STATUS_ABSENT) broken("a refused probe's commit with a section");
    probe_accepted = -1;
    return 1;
}

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    if (check->abi == J5_HOST_CHECK_ABI && strcmp(check->moment, "save") == 0)
        fuzzing = strcmp(check->scenario, "reader-fuzz") == 0;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    J5GST_GetMetadataIO_fn get;
    if (!kit_start(ctx)) return 0;
    game = ctx->base;
    get = (J5GST_GetMetadataIO_fn)(void (*)(void))GetProcAddress(GetModuleHandleA("trailmark.j5p"), "J5GST_GetMetadataIO");
    io = get != NULL ? get(J5_SECTIONS_ABI) : NULL;
    return io != NULL && kit_rp4(J5_SECTIONS_ABI, "handover.notes", "1.2", 7, 32, write_note, read_note) &&
           kit_gst(J5_SECTIONS_ABI, "handover.state", "1.2", 7, 32, write_state, read_state);
}
