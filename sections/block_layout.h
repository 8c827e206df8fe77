/* The "J5RPMETA" block as it sits behind the native content of RP4 and GST
   files: every offset and size of it. Integers are u32 little-endian (read
   and written with rp4_u32 and rp4_put32). Plain numbers only, so that any
   reader of the format, the tools included, takes them from here. */
#ifndef TRAILMARK_SECTIONS_BLOCK_LAYOUT_H
#define TRAILMARK_SECTIONS_BLOCK_LAYOUT_H

#define META_MAGIC "J5RPMETA" /* at offset 0, without its NUL */

enum {
    /* The block header, at the block's start. */
    META_MAGIC_SIZE = 8,
    META_VERSION_AT = 8,  /* the format's version, META_VERSION */
    META_SIZE_AT = 12,    /* the whole block's size, this header included */
    META_COUNT_AT = 16,   /* sections that follow, 1..SECTION_SLOTS */
    META_CRC_AT = 20,     /* CRC-32 of every byte behind this header */
    META_HEADER_SIZE = 24,
    META_VERSION = 1,

    /* Each section: this header, then its `length` bytes of data. */
    SECTION_FIELD = 32,       /* name and version fields: at most 31 bytes, NUL-padded */
    SECTION_NAME_AT = 0,
    SECTION_VERSION_AT = 32,
    SECTION_FORMAT_AT = 64,   /* the writer's format number, nonzero */
    SECTION_LENGTH_AT = 68,   /* data bytes, nonzero */
    SECTION_HEADER_SIZE = 72,

    /* Limits. A block holds at most one section per registry slot. */
    SECTION_SLOTS = 32,
    META_MAX_SIZE = 0x100000,
    SECTION_CAPACITY_LIMIT = META_MAX_SIZE - SECTION_HEADER_SIZE /* 0xFFFB8: one section alone */
};

#endif
