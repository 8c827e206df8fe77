/*
 * Writes one file's report as text for people. print_text() starts with the kind and native size,
 * goes on to the block with its sections in aligned columns, and ends with any trailing data.
 * Files without a settled layout get a single line. print_damage() writes only the damage phrase,
 * which print_text() places inside its block line. The report is only read.
 */
#include <inttypes.h>
#include <string.h>

#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "tools/inspect/print_report.h"

namespace {

int wider(int a, int b) { return a > b ? a : b; }

const char *crc_name(CrcState crc) {
    return crc == CRC_OK ? "ok" : crc == CRC_MISMATCH ? "mismatch" : "unknown";
}

}  // namespace

void print_damage(FILE *out, const Diagnosis &d) {
    fprintf(out, "damaged: %s", rule_words(d.rule));
    // Section 0 stands for the whole block and is not printed. Section 2 with a detail gives
    // "(section 2; length 90, 40 bytes remain)"; with neither, the brackets are left out.
    if (d.section != 0 && d.detail[0] != '\0')
        fprintf(out, " (section %u; %s)", d.section, d.detail);
    else if (d.section != 0)
        fprintf(out, " (section %u)", d.section);
    else if (d.detail[0] != '\0')
        fprintf(out, " (%s)", d.detail);
}

void print_text(FILE *out, const FileReport &r) {
    // This kind and the ambiguous one return early, so the layout fields are not printed for them.
    if (r.kind == KIND_UNRECOGNISED) {
        fprintf(out, "%s: not recognised: %s (%" PRIu64 " bytes)\n", r.path, r.message, r.size);
        return;
    }
    if (r.kind == KIND_AMBIGUOUS) {
        fprintf(out, "%s: ambiguous: %s\n", r.path, r.message);
        return;
    }
    fprintf(out, "%s: ", r.path);
    switch (r.kind) {
    case KIND_RP4_RECORDS: fprintf(out, "RP4, record layout, %u record(s)", r.records); break;
    case KIND_RP4_TRAILING:
        if (r.native_end == RP4_BASE_SIZE)
            fprintf(out, "RP4, trailing layout, no trailing block");
        else
            fprintf(out, "RP4, trailing layout, %u trailing record(s)", r.records);
        break;
    // Every kind without a case of its own is printed as GST, so a new kind needs a case here or a
    // return above.
    default: fprintf(out, "GST, %u record(s)", r.records); break;
    }
    fprintf(out, ", native size %u of %" PRIu64 " bytes\n", r.native_end, r.size);

    if (!r.has_block) {
        fprintf(out, "  no block\n");
    } else {
        fprintf(out, "  block at %u: ", r.native_end);
        // A block size of 0 means that the size could not be told; the block's position is still
        // given.
        if (r.block_size != 0)
            fprintf(out, "%u bytes, ", r.block_size);
        else
            fprintf(out, "size unknown, ");
        fprintf(out, "CRC %s, ", crc_name(r.crc));
        if (r.damage.rule != RULE_NONE)
            print_damage(out, r.damage);
        else
            fprintf(out, "%u section(s)", r.count);
        fputc('\n', out);
        // The widest name and version are measured first, because the padding must be known before
        // the first row is printed. With "core" and "palette" the width is 7 and "core" gets three
        // spaces. The rows are printed for a damaged block too, so count must cover only filled
        // entries.
        int name_width = 0, version_width = 0;
        for (uint32_t i = 0; i < r.count; ++i) {
            name_width = wider(name_width, (int)strlen(r.sections[i].name));
            version_width = wider(version_width, (int)strlen(r.sections[i].version));
        }
        for (uint32_t i = 0; i < r.count; ++i)
            fprintf(out, "    %-*s  version %-*s  format %u, %u bytes\n", name_width, r.sections[i].name,
                    version_width, r.sections[i].version, r.sections[i].format, r.sections[i].length);
    }
    // Tested before the plain trailing case, which would describe the same bytes as not a block.
    if (r.block_out_of_reach)
        fprintf(out, "  trailing data: %" PRIu64 " bytes behind the native end; they begin with \"J5RPMETA\", but the "
                     "plugin looks for no block in a GST file over %u bytes\n",
                r.trailing, (unsigned)GST_MAX_NATIVE + (unsigned)META_MAX_SIZE);
    else if (r.trailing != 0)
        fprintf(out, "  trailing data: %" PRIu64 " bytes behind the %s, not a block\n", r.trailing,
                r.has_block ? "block" : "native end");
}
