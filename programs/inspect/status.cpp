/*
 * Reduces a report to one status, from which the script word and the player's sentence are both
 * chosen; the summary prints from a tally of such statuses, not from reports.
 */
#include "programs/inspect/status.h"

namespace {

/* The summary's words, in the order of FileStatus. */
const char *const kSummaryWords[STATUS_COUNT] = {
    "ok", "damaged", "with no plugin data", "not trailmark's", "not recognised", "unreadable",
};

}  // namespace

FileStatus status_of(const FileReport &r) {
    // The first match wins, so damage is reported only for a recognised file, and before has_block
    // can make it ok.
    if (r.kind == KIND_UNREADABLE) return STATUS_UNREADABLE;
    if (!r.recognised()) return STATUS_NOT_RECOGNISED;
    if (r.damaged()) return STATUS_DAMAGED;
    if (r.has_block) return STATUS_OK;
    return r.trailing != 0 || r.block_out_of_reach ? STATUS_FOREIGN : STATUS_NO_BLOCK;
}

const char *status_name(FileStatus status) {
    switch (status) {
    case STATUS_OK: return "ok";
    case STATUS_DAMAGED: return "damaged";
    case STATUS_NO_BLOCK: return "no-block";
    case STATUS_FOREIGN: return "foreign";
    case STATUS_NOT_RECOGNISED: return "not-recognised";
    default: return "unreadable";
    }
}

const char *fine_in_words(const FileReport &r) {
    switch (status_of(r)) {
    case STATUS_OK: return "the plugins' data attached to this file is intact";
    case STATUS_FOREIGN: return "the bytes behind the game's content are not trailmark's, and trailmark ignores them";
    // Damaged and unreadable files would land here too, so call this only when nothing needs
    // repair.
    default: return "the file holds only the game's content";
    }
}

void print_summary(FILE *out, const Tally &tally) {
    fprintf(out, "%d file%s:", tally.total, tally.total == 1 ? "" : "s");
    // Becomes ", " after the first count printed, so skipped zeros leave no stray comma: 2 ok and
    // 1 foreign give "3 files: 2 ok, 1 not trailmark's".
    const char *comma = " ";
    for (int s = 0; s < STATUS_COUNT; ++s) {
        if (tally.count[s] == 0) continue;
        fprintf(out, "%s%d %s", comma, tally.count[s], kSummaryWords[s]);
        comma = ", ";
    }
    fputc('\n', out);
}
