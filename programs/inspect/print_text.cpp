/*
 * Prints a FileReport for people. Both print_verdict and print_text have judge fill a Verdict and
 * print its line first; print_verdict then adds only the detail and the advice, while print_text
 * goes on to the layout, the block with its sections, and the trailing bytes. print_damage holds
 * the wording of damage that both share. Paths and section names pass through Printable on their
 * way out.
 */
#include <inttypes.h>
#include <string.h>

#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "programs/inspect/print_report.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/verdict.h"

namespace {

int wider(int a, int b) { return a > b ? a : b; }

const char *crc_name(CrcState crc) {
    return crc == CRC_OK ? "ok" : crc == CRC_MISMATCH ? "mismatch" : "unknown";
}

const char *source_words(KindSource source) {
    switch (source) {
    case SOURCE_EXTENSION: return "kind from the file name";
    case SOURCE_OPTION: return "kind from --kind";
    default: return "kind from the content";
    }
}

void print_block(FILE *out, const FileReport &r) {
    fprintf(out, "  block at %u: ", r.native_end);
    if (r.block_size != 0)
        fprintf(out, "%u bytes, ", r.block_size);
    else
        fprintf(out, "size unknown, ");
    fprintf(out, "CRC %s", crc_name(r.crc));
    // Each arm ends in a comma and space, because the damage or the section count follows on the
    // same line. A matching sum is printed once, since stored and computed are equal.
    if (r.crc == CRC_OK)
        fprintf(out, " (0x%08x), ", r.crc_stored);
    else if (r.crc == CRC_MISMATCH)
        fprintf(out, " (stored 0x%08x, computed 0x%08x), ", r.crc_stored, r.crc_computed);
    else
        fputs(", ", out);
    if (r.damage.rule != RULE_NONE) {
        print_damage(out, r.damage);
        fprintf(out, " [%s]", rule_id(r.damage.rule));
    } else {
        fprintf(out, "%u section%s", r.count, r.count == 1 ? "" : "s");
    }
    fputc('\n', out);
    // The widest name and version are found before anything is printed, so that the columns line
    // up: with names of 3 and 6 bytes the width is 6 and the shorter gets three spaces. The widths
    // are int because the * in the format takes an int.
    int name_width = 0, version_width = 0;
    for (uint32_t i = 0; i < r.count; ++i) {
        name_width = wider(name_width, (int)strlen(r.sections[i].name));
        version_width = wider(version_width, (int)strlen(r.sections[i].version));
    }
    // The Printable temporaries live until the end of the fprintf statement, so their c_str()
    // pointers must not be kept beyond it.
    for (uint32_t i = 0; i < r.count; ++i)
        fprintf(out, "    %-*s  version %-*s  format %u, %u bytes at %u\n", name_width,
                Printable(r.sections[i].name).c_str(), version_width, Printable(r.sections[i].version).c_str(),
                r.sections[i].format, r.sections[i].length,
                r.native_end + (uint32_t)(r.sections[i].data - r.bytes));
}

void print_verdict_line(FILE *out, const FileReport &r, const Verdict &v) {
    fprintf(out, "%s: %s: %s\n", Printable(r.path).c_str(), v.word, v.sentence);
}

}  // namespace

void print_damage(FILE *out, const Diagnosis &d) {
    fprintf(out, "damaged: %s", rule_words(d.rule));
    // Section 0 means the damage is tied to no section. The brackets hold whichever of section and
    // detail is known, and are left out when neither is.
    if (d.section != 0 && d.detail[0] != '\0')
        fprintf(out, " (section %u; %s)", d.section, d.detail);
    else if (d.section != 0)
        fprintf(out, " (section %u)", d.section);
    else if (d.detail[0] != '\0')
        fprintf(out, " (%s)", d.detail);
}

void print_verdict(FILE *out, const FileReport &r) {
    Verdict v;
    judge(r, v);
    print_verdict_line(out, r, v);
    // An unreadable file gets no detail line here, whereas print_text does print its message.
    if (r.damaged()) {
        fputs("  detail: ", out);
        print_damage(out, r.damage);
        fputc('\n', out);
    } else if (r.kind == KIND_UNRECOGNISED || r.kind == KIND_AMBIGUOUS) {
        fprintf(out, "  detail: %s\n", r.message);
    }
    if (v.next[0] != '\0') fprintf(out, "  %s\n", v.next);
}

void print_text(FILE *out, const FileReport &r, Reader reader) {
    Verdict v;
    judge(r, v, reader);
    print_verdict_line(out, r, v);
    if (v.next[0] != '\0') fprintf(out, "  %s\n", v.next);
    // For these kinds there is no layout to describe, so the report ends with the message and the
    // lines on sizes and block are never reached.
    if (r.kind == KIND_UNRECOGNISED || r.kind == KIND_AMBIGUOUS || r.kind == KIND_UNREADABLE) {
        fprintf(out, "  %s: %s (%" PRIu64 " bytes, %s)\n", kind_name(r.kind), r.message, r.size,
                source_words(r.kind_source));
        return;
    }
    /* The layouts by the game's own words for them; its records are the
       game's, not trailmark's. */
    fputs("  ", out);
    // The layout line is put together from three prints: the indent, one case of the switch, then
    // the sizes with the newline. A case must therefore not end the line itself.
    const char *s = r.records == 1 ? "" : "s";
    switch (r.kind) {
    case KIND_RP4_RECORDS: fprintf(out, "RP4 in the game's record layout (%u record%s)", r.records, s); break;
    case KIND_RP4_TRAILING:
        // A native end right at the base size leaves no room for records, so no count is given.
        if (r.native_end == RP4_BASE_SIZE)
            fprintf(out, "RP4 in the game's short layout: its base alone, no records after it");
        else
            fprintf(out, "RP4 in the game's trailing layout: its base, then %u record%s", r.records, s);
        break;
    // Stands for GST only because the return above has taken out the kinds without a layout; a
    // further kind without its own case would be printed as GST.
    default: fprintf(out, "GST with %u record%s of the game", r.records, s); break;
    }
    fprintf(out, " (%s), native size %u of %" PRIu64 " bytes%s\n", source_words(r.kind_source), r.native_end,
            r.size, r.has_block || r.trailing != 0 ? "" : "; nothing behind it");
    if (r.has_block) print_block(out, r);
    // Comes before the general trailing case, which would only call these bytes not a block and
    // not say why the plugin passes them over.
    if (r.block_out_of_reach)
        fprintf(out, "  trailing data: %" PRIu64 " bytes behind the native end; they begin with \"J5RPMETA\", but the "
                     "plugin looks for no block in a GST file over %u bytes\n",
                r.trailing, (unsigned)GST_PROBE_MAX_SIZE);
    else if (r.trailing != 0)
        fprintf(out, "  trailing data: %" PRIu64 " %s behind the %s, not a block\n", r.trailing, bytes_word(r.trailing),
                r.has_block ? "block" : "native end");
    // Shown only for an intact block, since the text says the plugins' data is not what is
    // damaged.
    if (r.has_block && !r.damaged())
        fputs("  if the game will not load this file since a plugin was added, removed or updated: the plugins' data\n"
              "  is intact, so it is not what is damaged; a plugin refuses it, or trailmark.j5p is not installed.\n"
              "  \"trailmark-inspect strip\" gives back exactly the game's own content (README.txt: Removing)\n",
              out);
}
