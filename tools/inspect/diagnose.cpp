/*
 * Finds the first rule a metadata block breaks and supplies the id and wording for every rule.
 * diagnose_block() checks the header fields, then the CRC, then each section in turn, and returns
 * at the first failure, so a later check may rely on all the earlier ones. fail() packs the
 * outcome, success included, into a Diagnosis. rule_id() and rule_words() turn its rule into text
 * through one table, which also holds rules that diagnose_block() itself does not return, such as
 * RULE_GST_WORD.
 */
#include "tools/inspect/diagnose.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "sections/block.h"

namespace {

// The rule member repeats the row's index, which lets text_of() notice a row that stands in the
// wrong place.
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
    {RULE_PARSER, "parser", "the plugin's parser refuses the block for a reason this tool does not name"},
};
// Catches a missing or surplus row when compiling. Two swapped rows keep the count right and show
// only in text_of().
static_assert(sizeof kRules / sizeof kRules[0] == RULE_COUNT_OF_RULES, "one text per rule");

// The unsigned cast turns a negative value into a huge one, so one comparison covers both ends. An
// unknown rule or a misplaced row gets the RULE_PARSER text.
const RuleText &text_of(BlockRule rule) {
    if ((unsigned)rule < (unsigned)RULE_COUNT_OF_RULES && kRules[rule].rule == rule) return kRules[rule];
    return kRules[RULE_PARSER];
}

// Sections are numbered from 1, and 0 means the block as a whole. Without a format the detail is
// an empty string, which print_damage() takes as nothing to add; a detail too long for its buffer
// is cut.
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

/* Bytes of a field up to its NUL all pass `allowed`. */
bool field_ok(const uint8_t *field, int (*allowed)(int)) {
    // Stops only at a NUL or a refused byte, so the caller must first have found a NUL inside the
    // field.
    for (const uint8_t *p = field; *p != 0; ++p)
        if (!allowed(*p)) return false;
    return true;
}

// Looks at single characters only: "1..2" passes here, and its form is left to j5_version_parse().
int version_char(int c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

const char *rule_id(BlockRule rule) { return text_of(rule).id; }
const char *rule_words(BlockRule rule) { return text_of(rule).words; }

// The size must be checked before anything is read, because the checks after it read header fields
// up to offset 23. data must hold size bytes.
Diagnosis diagnose_block(const uint8_t *data, uint32_t size) {
    if (size < META_HEADER_SIZE || size > META_MAX_SIZE) return fail(RULE_SIZE_RANGE, 0, "%u bytes", size);
    if (memcmp(data, META_MAGIC, META_MAGIC_SIZE) != 0) return fail(RULE_MAGIC, 0);
    if (rp4_u32(data + 8) != META_VERSION) return fail(RULE_VERSION, 0, "version %u", rp4_u32(data + 8));
    if (rp4_u32(data + 12) != size)
        return fail(RULE_SIZE_FIELD, 0, "header says %u, block is %u bytes", rp4_u32(data + 12), size);
    uint32_t count = rp4_u32(data + 16);
    // This limit also keeps the indexes into names and versions below within their SECTION_SLOTS
    // entries.
    if (count < 1 || count > SECTION_SLOTS) return fail(RULE_COUNT, 0, "count %u", count);
    // The CRC covers only the bytes behind the header. As it is compared before the sections are
    // read, a section rule is reported only for a block whose CRC matches.
    uint32_t crc = rp4_meta_crc(data + META_HEADER_SIZE, size - META_HEADER_SIZE);
    if (crc != rp4_u32(data + 20))
        return fail(RULE_CRC, 0, "stored 0x%08x, computed 0x%08x", rp4_u32(data + 20), crc);

    // Both arrays point into data; nothing is copied.
    const uint8_t *names[SECTION_SLOTS];
    const uint8_t *versions[SECTION_SLOTS];
    uint32_t position = META_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = i + 1;
        // position never exceeds size, so the subtraction cannot wrap. With size 200 and position
        // 24, 176 bytes remain and room is 104; a length of 100 moves position to 196, and a
        // second section then fails here with 4 bytes left.
        if (size - position < SECTION_HEADER_SIZE)
            return fail(RULE_SECTION_ROOM, n, "at offset %u, %u bytes remain", position, size - position);
        const uint8_t *header = data + position;
        const uint8_t *name = header, *version = header + SECTION_FIELD;
        if (name[0] == 0) return fail(RULE_NAME_EMPTY, n);
        if (version[0] == 0) return fail(RULE_VERSION_EMPTY, n);
        // Finding the NUL within the field is what lets field_ok() and strcmp() below stop inside
        // it.
        if (memchr(name, 0, SECTION_FIELD) == nullptr) return fail(RULE_NAME_OPEN, n);
        if (memchr(version, 0, SECTION_FIELD) == nullptr) return fail(RULE_VERSION_OPEN, n);
        uint32_t format = rp4_u32(header + 64), length = rp4_u32(header + 68);
        if (format == 0) return fail(RULE_FORMAT_ZERO, n);
        if (length == 0) return fail(RULE_LENGTH_ZERO, n);
        // The length is compared with the room left instead of being added to position, since a
        // length near 4294967295 would wrap the sum.
        uint32_t room = size - position - SECTION_HEADER_SIZE;
        if (length > room) return fail(RULE_LENGTH_ROOM, n, "length %u, %u bytes remain", length, room);
        if (!field_ok(name, rp4_id_char)) return fail(RULE_NAME_CHARS, n);
        if (!field_ok(version, version_char)) return fail(RULE_VERSION_CHARS, n);
        // Compares with every earlier section. If the third repeats the first, the result names
        // section 3 and the detail says section 1.
        for (uint32_t j = 0; j < i; ++j)
            if (strcmp((const char *)names[j], (const char *)name) == 0)
                return fail(RULE_DUPLICATE, n, "same name as section %u", j + 1);
        names[i] = name;
        versions[i] = version;
        position += SECTION_HEADER_SIZE + length;
    }
    // Catches bytes left over behind the last section: one section ending at 196 in a block of 200
    // fails.
    if (position != size)
        return fail(RULE_FILL, 0, "sections end at %u, block is %u bytes", position, size);
    uint32_t parts[3];
    // Runs after the whole layout has passed, so a layout fault in a later section is reported
    // ahead of a malformed version in an earlier one. The parsed numbers are not used.
    for (uint32_t i = 0; i < count; ++i)
        if (!j5_version_parse((const char *)versions[i], parts)) return fail(RULE_VERSION_PARSE, i + 1);
    return fail(RULE_NONE, 0);
}
