/*
 * Writes a FileReport as one JSON object, piece by piece, with no newline after it. The top-level
 * keys are the same for every file: a value that is not known is written as null instead of being
 * left out, so a script need not test for presence. Paths, messages and section names go through
 * json_string, while the words from file_status, kind_name and rule_id are put between quotes as
 * they are and so must hold nothing that needs escaping.
 */
#include <inttypes.h>

#include "programs/inspect/print_report.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/status.h"

namespace {

const char *crc_name(CrcState crc) {
    return crc == CRC_OK ? "ok" : crc == CRC_MISMATCH ? "mismatch" : "unknown";
}

}  // namespace

void json_string(FILE *out, const char *s) {
    const unsigned char *p = (const unsigned char *)s;
    fputc('"', out);
    while (*p != 0) {
        unsigned c = *p;
        if (c == '"' || c == '\\') {
            fprintf(out, "\\%c", c);
            ++p;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            fprintf(out, "\\u%04x", c);
            ++p;
            continue;
        }
        int n = utf8_sequence(p);
        if (n == 0) {
            fprintf(out, "\\u%04x", c);
            ++p;
        } else if (c1_control(p)) {
            fprintf(out, "\\u%04x", p[1]);
            p += 2;
        } else {
            fwrite(p, 1, (size_t)n, out);
            p += n;
        }
    }
    fputc('"', out);
}

void print_json(FILE *out, const FileReport &r) {
    bool known = r.recognised();
    fputs("{\"file\": ", out);
    json_string(out, r.path);
    fprintf(out, ", \"status\": \"%s\", \"kind\": \"%s\", \"kind_source\": ", file_status(r), kind_name(r.kind));
    const char *source = kind_source_name(r.kind_source);
    if (source != nullptr)
        fprintf(out, "\"%s\"", source);
    else
        fputs("null", out);
    fputs(", \"reason\": ", out);
    if (known)
        fputs("null", out);
    else
        json_string(out, r.message);
    fprintf(out, ", \"size\": %" PRIu64, r.size);
    if (known)
        fprintf(out, ", \"native_size\": %u, \"records\": %u", r.native_end, r.records);
    else
        fputs(", \"native_size\": null, \"records\": null", out);
    fputs(", \"block\": ", out);
    if (!r.has_block) {
        fputs("null", out);
    } else {
        fprintf(out, "{\"offset\": %u, \"size\": ", r.native_end);
        // A block_size of 0 stands for a size that could not be told.
        if (r.block_size != 0)
            fprintf(out, "%u", r.block_size);
        else
            fputs("null", out);
        fprintf(out, ", \"crc\": \"%s\"", crc_name(r.crc));
        // Both sums are in decimal, as JSON has no hexadecimal numbers; print_text shows them in
        // hex.
        if (r.crc != CRC_UNKNOWN)
            fprintf(out, ", \"crc_stored\": %u, \"crc_computed\": %u", r.crc_stored, r.crc_computed);
        else
            fputs(", \"crc_stored\": null, \"crc_computed\": null", out);
        fprintf(out, ", \"valid\": %s, \"damage\": ", r.damage.rule == RULE_NONE ? "true" : "false");
        if (r.damage.rule == RULE_NONE) {
            fputs("null", out);
        } else {
            fprintf(out, "{\"rule\": \"%s\", \"section\": ", rule_id(r.damage.rule));
            if (r.damage.section != 0)
                fprintf(out, "%u", r.damage.section);
            else
                fputs("null", out);
            fputs(", \"words\": ", out);
            json_string(out, rule_words(r.damage.rule));
            fputs(", \"detail\": ", out);
            if (r.damage.detail[0] != '\0')
                json_string(out, r.damage.detail);
            else
                fputs("null", out);
            fputc('}', out);
        }
        fputs(", \"sections\": [", out);
        for (uint32_t i = 0; i < r.count; ++i) {
            const parsed_section &s = r.sections[i];
            fputs(i ? ", {\"name\": " : "{\"name\": ", out);
            json_string(out, s.name);
            fputs(", \"version\": ", out);
            json_string(out, s.version);
            // s.data points into r.bytes, which starts at the block, so adding native_end gives an
            // offset in the file: with native_end 1000, data 64 bytes into the block is at 1064.
            fprintf(out, ", \"format\": %u, \"length\": %u, \"offset\": %u}", s.format, s.length,
                    r.native_end + (uint32_t)(s.data - r.bytes));
        }
        fputs("]}", out);
    }
    fprintf(out, ", \"trailing_bytes\": %" PRIu64 "}", r.trailing);
}
