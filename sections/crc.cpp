#include <string.h>

#include "sections/block.h"

extern "C" {

/* rp4_u32, rp4_put32 and rp4_meta_crc serve GST files too: the block
   format is one for both file kinds, and these keep their established names. */
uint32_t rp4_u32(const void *p) {
    const uint8_t *b = (const uint8_t *)p;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

void rp4_put32(void *p, uint32_t value) {
    uint8_t *b = (uint8_t *)p;
    b[0] = (uint8_t)value;
    b[1] = (uint8_t)(value >> 8);
    b[2] = (uint8_t)(value >> 16);
    b[3] = (uint8_t)(value >> 24);
}

/* CRC-32/ISO-HDLC, the CRC of zip and PNG: polynomial 0x04C11DB7 taken
   bit-reversed (0xEDB88320, least significant bit first), register set to
   0xFFFFFFFF, result inverted; "123456789" gives 0xCBF43926. Bit by bit:
   blocks are at most 1 MiB, so a table would buy little and cost 1 KiB of
   data. The mask form keeps the loop free of branches. */
uint32_t rp4_meta_crc(const uint8_t *data, uint32_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}
