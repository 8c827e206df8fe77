/*
 * Settles which layout a file is read with, in two steps. kind_hint takes the option first, then
 * the extension; decide_kind weighs that hint against the layouts that fit, and the content counts
 * alone only when there is no hint.
 */
#include "programs/inspect/kind.h"

#include <ctype.h>
#include <string.h>

namespace {

bool same_word(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
    // Equal only if both words ended together: "rp4" against "rp4x" leaves '\0' against 'x'.
    return *a == *b;
}

const char *file_name_of(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

bool parse_kind(const char *word, KindChoice *choice) {
    if (same_word(word, "rp4")) *choice = CHOICE_RP4;
    else if (same_word(word, "gst")) *choice = CHOICE_GST;
    else return false;
    return true;
}

KindHint kind_hint(const char *path, KindChoice option) {
    if (option != CHOICE_NONE) return {option, SOURCE_OPTION};
    // Searched in the file name alone, so the dot in "a.gst/save" gives no hint.
    const char *dot = strrchr(file_name_of(path), '.');
    KindChoice choice = CHOICE_NONE;
    if (dot != nullptr && parse_kind(dot + 1, &choice)) return {choice, SOURCE_EXTENSION};
    return {CHOICE_NONE, SOURCE_NONE};
}

KindVerdict decide_kind(KindHint hint, bool fits_rp4, bool fits_gst, KindSource *source) {
    if (hint.choice == CHOICE_RP4) {
        *source = hint.source;
        // A hint that does not fit ends as VERDICT_NEITHER, even when the other layout would fit.
        return fits_rp4 ? VERDICT_RP4 : VERDICT_NEITHER;
    }
    if (hint.choice == CHOICE_GST) {
        *source = hint.source;
        return fits_gst ? VERDICT_GST : VERDICT_NEITHER;
    }
    *source = SOURCE_CONTENT;
    if (fits_rp4 && fits_gst) return VERDICT_AMBIGUOUS;
    if (fits_rp4) return VERDICT_RP4;
    if (fits_gst) return VERDICT_GST;
    return VERDICT_NEITHER;
}

const char *kind_source_name(KindSource source) {
    switch (source) {
    case SOURCE_EXTENSION: return "extension";
    case SOURCE_OPTION: return "option";
    case SOURCE_CONTENT: return "content";
    default: return nullptr;
    }
}
