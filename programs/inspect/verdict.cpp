/*
 * Turns a finished FileReport into the words a player reads. judge() goes through the cases in a
 * fixed order and returns at the first that fits: a file that could not be read or told apart,
 * damage, an intact block, foreign bytes, and last the game's content alone. For damage it asks
 * plan_repair() what would be kept, and repair_words() puts that plan into words behind either the
 * window's question or the command from repair_command().
 */
#include "programs/inspect/verdict.h"

#include <inttypes.h>
#include <stdio.h>

#include "gst/gst_layout.h"
#include "sections/block.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/repair.h"
#include "programs/inspect/repair_command.h"

// Two rules share the "cut short" text. The default takes in each rule not listed, so a new
// BlockRule reads as a layout fault until it gets a case of its own.
const char *damage_in_words(BlockRule rule) {
    switch (rule) {
    case RULE_CRC: return "its checksum does not match";
    case RULE_HEADER_CUT:
    case RULE_PAST_END: return "it is cut short, as when saving was interrupted";
    case RULE_SIZE_FIELD: return "its length does not match the length it records";
    default: return "it is not laid out as trailmark writes it";
    }
}

const char *bytes_word(uint64_t n) { return n == 1 ? "byte" : "bytes"; }

namespace {

/* The tool reads the game's layout to find where its content ends, and
   checks nothing in it: a bit flipped there goes unseen. */
const char kNotChecked[] = "the game's own content is not checked";

/* What the repair does, after "That " in the line that offers it. */
void repair_words(const FileReport &r, const RepairPlan &plan, const char *backup, char *out, size_t size) {
    // plan.keep is how many bytes stay at the front of the file: with a size of 1000 and a keep of
    // 900 the text says 100 bytes. Both are unsigned, so a keep above the size would wrap to a
    // huge count.
    uint64_t removed = r.size - plan.keep;
    // Only this action promises that the plugins' data stays; any other plan is worded as losing
    // it.
    if (plan.action == REPAIR_CUT_TRAILING)
        snprintf(out, size,
                 "removes the %" PRIu64 " %s behind trailmark's data, keeps the plugins' data and keeps the "
                 "original as %s",
                 removed, bytes_word(removed), backup);
    else
        snprintf(out, size,
                 "removes the %" PRIu64 " %s behind the game's content and keeps the original as %s; what the "
                 "plugins stored in this file is lost",
                 removed, bytes_word(removed), backup);
}

}  // namespace

// Expects a fresh Verdict: several branches leave v.next alone, so a reused one would still show
// the advice of the file before.
void judge(const FileReport &r, Verdict &v, Reader reader) {
    Printable path(r.path);
    switch (r.kind) {
    case KIND_UNREADABLE:
        v.word = "unreadable";
        snprintf(v.sentence, sizeof v.sentence, "the file could not be read: %s", r.message);
        return;
    case KIND_UNRECOGNISED:
        v.word = "not recognised";
        snprintf(v.sentence, sizeof v.sentence,
                 "this is not an RP4 or GST file of the game, or its beginning is damaged; the tool reads nothing "
                 "more in it and changes nothing");
        return;
    case KIND_AMBIGUOUS:
        v.word = "ambiguous";
        snprintf(v.sentence, sizeof v.sentence,
                 "the file fits both the RP4 and the GST layout, so the tool cannot tell which it is and reads "
                 "neither");
        // Here the player can settle the matter, so this case fills next, unlike the two before
        // it.
        snprintf(v.next, sizeof v.next,
                 "name it with its .rp4 or .gst extension, or give --kind rp4 or --kind gst");
        return;
    default: break;
    }
    // Damage is judged before has_block, so a damaged report cannot come out as "ok" below.
    if (r.damaged()) {
        v.word = "damaged";
        // This rule concerns the game's header, not the block; damage_in_words() has no case for
        // it and would blame trailmark's layout.
        if (r.damage.rule == RULE_GST_WORD)
            snprintf(v.sentence, sizeof v.sentence,
                     "a value in the game's own header (the word at 4416) is out of the range the plugin accepts, so "
                     "the plugins' data attached to this file is not used");
        else
            snprintf(v.sentence, sizeof v.sentence,
                     "the plugins' data attached to this file is damaged (%s); the game's own content is not affected",
                     damage_in_words(r.damage.rule));
        // The plan is needed for the sentence as well as for the offer: it may show that the block
        // itself is whole.
        RepairPlan plan = plan_repair(r);
        // Replaces the sentence written just above, which calls the plugins' data damaged. With a
        // size of 5010 and a keep of 5000, the player reads that the data is intact and that 10
        // bytes behind it are the trouble.
        if (plan.action == REPAIR_CUT_TRAILING) {
            uint64_t extra = r.size - plan.keep;
            snprintf(v.sentence, sizeof v.sentence,
                     "the plugins' data attached to this file is intact (%u section%s), but the %" PRIu64 " %s behind "
                     "it make the game's load refuse it; the game's own content is not affected",
                     plan.sections, plan.sections == 1 ? "" : "s", extra, bytes_word(extra));
        }
        // The buffers are sized to nest: a backup name of up to 8199 characters fits in words with
        // its text around it, and command and words together stay below the 20000 of v.next.
        char command[9000], words[9200];
        // The window repairs on an answer of y, so no command is built for it and repair_command()
        // is not asked.
        if (reader == READER_WINDOW) {
            char backup[8200];
            snprintf(backup, sizeof backup, "%s.bak", path.c_str());
            repair_words(r, plan, backup, words, sizeof words);
            snprintf(v.next, sizeof v.next, "to repair it, answer y to the question below. That %s", words);
        } else if (repair_command(r, command, sizeof command)) {
            // The name shown is the printable path with .bak behind it, as in the window's branch.
            char backup[8200];
            snprintf(backup, sizeof backup, "%s.bak", path.c_str());
            repair_words(r, plan, backup, words, sizeof words);
            snprintf(v.next, sizeof v.next, "to repair it, run: %s. That %s", command, words);
        } else {
            // No command could be given for this name, so the backup is shown under a placeholder
            // as well.
            repair_words(r, plan, "FILE.bak", words, sizeof words);
            // The option is repeated only when the kind came from one; typed without it, the
            // repair would have to find the kind by itself again.
            snprintf(v.next, sizeof v.next,
                     "to repair it, run trailmark-inspect repair%s with this file; its name holds characters a "
                     "shell may act on, so no command line is printed for it: rename the file to letters, digits "
                     "and dots first, or type its name in single quotes (bash, PowerShell). That %s",
                     r.kind_source == SOURCE_OPTION ? (r.kind == KIND_GST ? " --kind gst" : " --kind rp4") : "",
                     words);
        }
        return;
    }
    // From here on the report is free of damage.
    if (r.has_block) {
        v.word = "ok";
        snprintf(v.sentence, sizeof v.sentence,
                 "the plugins' data attached to this file is intact (%u section%s); %s", r.count,
                 r.count == 1 ? "" : "s", kNotChecked);
        // Bytes behind an intact block leave the word at "ok"; they only add a remark, which warns
        // that strip takes them too.
        if (r.trailing != 0)
            snprintf(v.next, sizeof v.next,
                     "%" PRIu64 " %s behind it %s not trailmark's; the plugin ignores them, and strip would "
                     "remove them together with the plugins' data",
                     r.trailing, bytes_word(r.trailing), r.trailing == 1 ? "is" : "are");
        return;
    }
    // Tested before the plain trailing case, which would tell the player that another program put
    // these bytes there.
    if (r.block_out_of_reach) {
        v.word = "foreign data";
        snprintf(v.sentence, sizeof v.sentence,
                 "the %" PRIu64 " bytes behind the game's content begin like trailmark's data, but the plugin looks "
                 "for none in a GST file over %u bytes, so they are ignored",
                 r.trailing, (unsigned)GST_PROBE_MAX_SIZE);
        snprintf(v.next, sizeof v.next, "strip leaves such a file as it is");
        return;
    }
    // With no block found, trailing counts all that follows the game's content. The word choices
    // below keep the grammar right: 1 gives "byte", "is" and "it", 5 gives "bytes", "are" and
    // "them".
    if (r.trailing != 0) {
        v.word = "foreign data";
        snprintf(v.sentence, sizeof v.sentence,
                 "the %" PRIu64 " %s behind the game's content %s not trailmark's data (another program put "
                 "%s there); trailmark ignores %s",
                 r.trailing, bytes_word(r.trailing), r.trailing == 1 ? "is" : "are", r.trailing == 1 ? "it" : "them",
                 r.trailing == 1 ? "it" : "them");
        snprintf(v.next, sizeof v.next, "strip leaves such a file as it is; trailmark needs nothing done");
        return;
    }
    // Reached only when nothing at all lies behind the game's content.
    v.word = "ok";
    snprintf(v.sentence, sizeof v.sentence, "the file holds only the game's content; no plugin data is attached; %s",
             kNotChecked);
}
