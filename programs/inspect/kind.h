/* Which layout a file is read with. RP4 and GST files both begin with the
   word 6308, and many files fit both layouts, so the bytes alone cannot
   always tell; the plugin knows from the hook that runs, the tool from the
   command line or the file name. One decision, used by every command. */
#ifndef TRAILMARK_TOOLS_INSPECT_KIND_H
#define TRAILMARK_TOOLS_INSPECT_KIND_H

enum KindChoice { CHOICE_NONE, CHOICE_RP4, CHOICE_GST };

/* Where the kind came from; SOURCE_NONE before a decision. */
enum KindSource { SOURCE_NONE, SOURCE_EXTENSION, SOURCE_OPTION, SOURCE_CONTENT };

struct KindHint {
    KindChoice choice;
    KindSource source; /* SOURCE_OPTION, SOURCE_EXTENSION or SOURCE_NONE */
};

enum KindVerdict { VERDICT_RP4, VERDICT_GST, VERDICT_AMBIGUOUS, VERDICT_NEITHER };

/* "rp4" or "gst", in any case. */
bool parse_kind(const char *word, KindChoice *choice);

/* --kind wins; otherwise the extension of the file name (.rp4, .gst, any
   case); otherwise nothing. */
KindHint kind_hint(const char *path, KindChoice option);

/* A given kind is the only layout tried; without one, the content decides
   only when exactly one layout fits. Never a guess. */
KindVerdict decide_kind(KindHint hint, bool fits_rp4, bool fits_gst, KindSource *source);

/* "extension", "option", "content"; null for SOURCE_NONE. */
const char *kind_source_name(KindSource source);

/* The one line for a file that fits both layouts. */
#define KIND_AMBIGUOUS_WORDS "fits both RP4 and GST layouts; give --kind"

#endif
