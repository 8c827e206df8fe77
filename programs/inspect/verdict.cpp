#include "programs/inspect/verdict.h"

#include <inttypes.h>
#include <stdio.h>

#include "gst/gst_layout.h"
#include "sections/block.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/repair_command.h"

const char *damage_in_words(BlockRule rule) {
    switch (rule) {
    case RULE_CRC: return "its checksum does not match";
    case RULE_HEADER_CUT:
    case RULE_PAST_END: return "it is cut short, as when saving was interrupted";
    case RULE_SIZE_FIELD: return "its length does not match the length it records";
    default: return "it is not laid out as trailmark writes it";
    }
}

void judge(const FileReport &r, Verdict &v) {
    uint64_t behind = r.size - r.native_end;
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
        snprintf(v.next, sizeof v.next,
                 "name it with its .rp4 or .gst extension, or give --kind rp4 or --kind gst");
        return;
    default: break;
    }
    if (r.damaged()) {
        v.word = "damaged";
        if (r.damage.rule == RULE_GST_WORD)
            snprintf(v.sentence, sizeof v.sentence,
                     "a value in the game's own header (the word at 4416) is out of the range the plugin accepts, so "
                     "the plugins' data attached to this file is not used");
        else
            snprintf(v.sentence, sizeof v.sentence,
                     "the plugins' data attached to this file is damaged (%s); the game's own content is not affected",
                     damage_in_words(r.damage.rule));
        char command[sizeof v.next / 2];
        if (repair_command(r, command, sizeof command))
            snprintf(v.next, sizeof v.next,
                     "to repair it, run: %s. That removes the %" PRIu64
                     " bytes behind the game's content and keeps the original as %s.bak; what the plugins stored in "
                     "this file is lost",
                     command, behind, path.c_str());
        else
            snprintf(v.next, sizeof v.next,
                     "to repair it, run trailmark-inspect strip%s with this file; its name holds characters a shell "
                     "may act on, so no command line is printed for it: rename the file to letters, digits and "
                     "dots first, or type its name in single quotes (bash, PowerShell). That removes the %" PRIu64
                     " bytes behind the game's content and keeps the original as FILE.bak; what the plugins stored "
                     "in this file is lost",
                     r.kind_source == SOURCE_OPTION ? (r.kind == KIND_GST ? " --kind gst" : " --kind rp4") : "",
                     behind);
        return;
    }
    if (r.has_block) {
        v.word = "ok";
        snprintf(v.sentence, sizeof v.sentence, "the plugins' data attached to this file is intact (%u section%s)",
                 r.count, r.count == 1 ? "" : "s");
        if (r.trailing != 0)
            snprintf(v.next, sizeof v.next,
                     "%" PRIu64 " bytes behind it are not trailmark's; the plugin ignores them, and strip would "
                     "remove them together with the plugins' data",
                     r.trailing);
        return;
    }
    if (r.block_out_of_reach) {
        v.word = "foreign data";
        snprintf(v.sentence, sizeof v.sentence,
                 "the %" PRIu64 " bytes behind the game's content begin like trailmark's data, but the plugin looks "
                 "for none in a GST file over %u bytes, so they are ignored",
                 r.trailing, (unsigned)GST_MAX_NATIVE + (unsigned)META_MAX_SIZE);
        snprintf(v.next, sizeof v.next, "strip leaves such a file as it is");
        return;
    }
    if (r.trailing != 0) {
        v.word = "foreign data";
        snprintf(v.sentence, sizeof v.sentence,
                 "the %" PRIu64 " bytes behind the game's content are not trailmark's data (another program put "
                 "them there); trailmark ignores them",
                 r.trailing);
        snprintf(v.next, sizeof v.next, "strip leaves such a file as it is; trailmark needs nothing done");
        return;
    }
    v.word = "ok";
    snprintf(v.sentence, sizeof v.sentence, "the file holds only the game's content; no plugin data is attached");
}
