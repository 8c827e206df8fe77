/* Why a metadata block is unusable, in words: the first check it fails. */
#ifndef TRAILMARK_TOOLS_INSPECT_DIAGNOSE_H
#define TRAILMARK_TOOLS_INSPECT_DIAGNOSE_H

#include <stdint.h>

/* Every check a block goes through, in the order the plugin applies them.
   The first group concerns where the block sits in its file; the rest are
   the checks of parse_block, in its order (block_check). */
enum BlockRule {
    RULE_NONE = 0,
    /* Where the block sits. */
    RULE_HEADER_CUT,    /* RP4: fewer than 24 bytes behind the native end */
    RULE_PAST_END,      /* RP4: the header's size runs past the end of the file */
    RULE_GST_WORD,      /* GST: the word at 4416 exceeds 16 */
    /* parse_block, in order. */
    RULE_SIZE_RANGE,
    RULE_MAGIC,
    RULE_VERSION,
    RULE_SIZE_FIELD,
    RULE_COUNT,
    RULE_CRC,
    RULE_SECTION_ROOM,
    RULE_NAME_EMPTY,
    RULE_VERSION_EMPTY,
    RULE_NAME_OPEN,
    RULE_VERSION_OPEN,
    RULE_FORMAT_ZERO,
    RULE_LENGTH_ZERO,
    RULE_LENGTH_ROOM,
    RULE_NAME_CHARS,
    RULE_VERSION_CHARS,
    RULE_DUPLICATE,
    RULE_FILL,
    RULE_VERSION_PARSE,
    RULE_COUNT_OF_RULES
};

/* A stable identifier (for scripts) and a sentence (for people). */
const char *rule_id(BlockRule rule);
const char *rule_words(BlockRule rule);

typedef struct Diagnosis {
    BlockRule rule;
    uint32_t section; /* 1-based section the rule failed on; 0 for the block */
    char detail[96];  /* the values involved, or empty */
} Diagnosis;

/* The check of the plugin's parser that data/size fails first, with the
   values involved; RULE_NONE when the block is valid. */
Diagnosis diagnose_block(const uint8_t *data, uint32_t size);

#endif
