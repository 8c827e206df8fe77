#ifndef TRAILMARK_ENGINE_HEX_MATCH_H
#define TRAILMARK_ENGINE_HEX_MATCH_H

#include "host/abi.h"

J5_BEGIN_C

/* Value of a hex digit character, or -1. */
int j5_hexv_(int c);
/* 1 when the len bytes at data match the pattern of hex nibbles and "?"
   wildcards; every other pattern character is skipped. */
int j5sdk_hex_match(const uint8_t *data, uint32_t len, const char *pattern);

J5_END_C

#endif
