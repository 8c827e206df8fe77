/*
 * Names the first check a metadata block fails and puts the values involved into words.
 * diagnose_block runs the parser again, turns the check it stopped at into a BlockRule, and has
 * fail pack the rule, the section and a short detail into a Diagnosis. rule_id and rule_words
 * later turn that rule into text through one table indexed by the rule's number. The rules about
 * where a block sits in its file have texts here too, but diagnose_block does not produce them, as
 * it sees only the block's own bytes.
 */
#include "programs/inspect/diagnose.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "sections/block.h"

namespace {

struct RuleText {
    BlockRule rule;
    const char *id;
    const char *words;
};

/* In BlockRule order; checked at start-up of every lookup. */
const RuleText kRules[] = {
    {RULE_NONE, "ok", "valid"},
    {RULE_HEADER_CUT, "header-cut", "the block header is cut short by the end of the file"},
    {RULE_PAST_END, "past-end", "the block runs past the end of the file"},
    {RULE_GST_WORD, "gst-word", "the GST header word at 4416 exceeds 16, so the plugin refuses the file"},
    {RULE_SIZE_RANGE, "size-range", "the block size is outside 24..1048576 bytes"},
    {RULE_MAGIC, "magic", "the block does not begin with \"J5RPMETA\""},
    {RULE_VERSION, "version", "the block format version is not 1"},
    {RULE_SIZE_FIELD, "size-field", "the header's size differs from the block's size"},
    {RULE_COUNT, "count", "the section count is outside 1..32"},
    {RULE_CRC, "crc", "the CRC-32 of the sections differs from the header's"},
    {RULE_SECTION_ROOM, "section-room", "fewer than 72 bytes remain for a section header"},
    {RULE_NAME_EMPTY, "name-empty", "a section name is empty"},
    {RULE_VERSION_EMPTY, "version-empty", "a section version is empty"},
    {RULE_NAME_OPEN, "name-unterminated", "a section name has no NUL within its 32 bytes"},
    {RULE_VERSION_OPEN, "version-unterminated", "a section version has no NUL within its 32 bytes"},
    {RULE_FORMAT_ZERO, "format-zero", "a section's format is 0"},
    {RULE_LENGTH_ZERO, "length-zero", "a section's length is 0"},
    {RULE_LENGTH_ROOM, "length-room", "a section's data runs past the end of the block"},
    {RULE_NAME_CHARS, "name-chars", "a section name holds a byte outside a-z 0-9 - . _"},
    {RULE_VERSION_CHARS, "version-chars", "a section version holds a byte other than digits and full stops"},
    {RULE_DUPLICATE, "duplicate", "two sections share a name"},
    {RULE_FILL, "fill", "the sections do not fill the block exactly"},
    {RULE_VERSION_PARSE, "version-form", "a section version is not 1 to 3 numbers up to 4294967295"},
};
// This catches a missing or surplus row when compiling, but not two rows swapped; text_of compares
// the row's own rule for that.
static_assert(sizeof kRules / sizeof kRules[0] == RULE_COUNT_OF_RULES, "one text per rule");

// The unsigned comparison rejects negative values along with those past the end. A number out of
// range, or a row that holds another rule, gets the RULE_NONE row.
const RuleText &text_of(BlockRule rule) {
    if ((unsigned)rule < (unsigned)RULE_COUNT_OF_RULES && kRules[rule].rule == rule) return kRules[rule];
    return kRules[RULE_NONE];
}

// Without a format the detail stays empty, and a longer one is cut to the 95 characters that fit
// before its NUL. Section counts from 1, with 0 for the block as a whole.
Diagnosis fail(BlockRule rule, uint32_t section, const char *format = nullptr, ...) {
    Diagnosis d;
    d.rule = rule;
    d.section = section;
    d.detail[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(d.detail, sizeof d.detail, format, args);
        va_end(args);
    }
    return d;
}

}  // namespace

const char *rule_id(BlockRule rule) { return text_of(rule).id; }
const char *rule_words(BlockRule rule) { return text_of(rule).words; }

/* The parser's own checks come in the same order as the block rules. */
static_assert(RULE_VERSION_PARSE - RULE_SIZE_RANGE == BLOCK_VERSION_PARSE - BLOCK_SIZE_RANGE,
              "one block rule per parser check");

Diagnosis diagnose_block(const uint8_t *data, uint32_t size) {
    parsed_section out[SECTION_SLOTS];
    block_fault f;
    // The parser returns 0 for an unusable block, so f is read only once a check has failed.
    if (parse_block_checked(data, size, out, &f) != 0) return fail(RULE_NONE, 0);
    // Both enums list the checks in the same order, so the distance from the first one carries
    // over: RULE_SIZE_RANGE is 4, and a check two places after BLOCK_SIZE_RANGE becomes 6,
    // RULE_VERSION. The assertion above compares only the two ends, so the order in between must
    // be kept by hand.
    BlockRule rule = (BlockRule)(RULE_SIZE_RANGE + (f.check - BLOCK_SIZE_RANGE));
    switch (f.check) {
    case BLOCK_SIZE_RANGE:
        return fail(rule, 0, "%u bytes", size);
    case BLOCK_VERSION:
        // From here on the size check has passed, so the whole header lies inside data and its
        // fields can be read.
        return fail(rule, 0, "version %u", rp4_u32(data + META_VERSION_AT));
    case BLOCK_SIZE_FIELD:
        return fail(rule, 0, "header says %u, block is %u bytes", rp4_u32(data + META_SIZE_AT), size);
    case BLOCK_COUNT:
        return fail(rule, 0, "count %u", rp4_u32(data + META_COUNT_AT));
    case BLOCK_CRC:
        return fail(rule, 0, "stored 0x%08x, computed 0x%08x", rp4_u32(data + META_CRC_AT),
                    rp4_meta_crc(data + META_HEADER_SIZE, size - META_HEADER_SIZE));
    case BLOCK_SECTION_ROOM:
        return fail(rule, f.section, "at offset %u, %u bytes remain", f.offset, size - f.offset);
    case BLOCK_LENGTH_ROOM:
        // The offset is still that of the section's header. The header is known to fit, since the
        // room check comes earlier, so the subtraction cannot wrap below zero.
        return fail(rule, f.section, "length %u, %u bytes remain", rp4_u32(data + f.offset + SECTION_LENGTH_AT),
                    size - f.offset - SECTION_HEADER_SIZE);
    case BLOCK_DUPLICATE:
        // The failing section counts from 1 and out from 0, so the ones before it are out[0] to
        // out[section - 2]: for section 3, j takes 0 and 1. Its own name is read from the block at
        // the header's start, and is known to end in a NUL because that check comes before this
        // one.
        for (uint32_t j = 0; j + 1 < f.section; ++j)
            if (strcmp(out[j].name, (const char *)data + f.offset) == 0)
                return fail(rule, f.section, "same name as section %u", j + 1);
        return fail(rule, f.section);
    case BLOCK_FILL:
        return fail(rule, 0, "sections end at %u, block is %u bytes", f.offset, size);
    default:
        return fail(rule, f.section);
    }
}
