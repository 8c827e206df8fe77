/* trailmark-inspect: what an RP4 or GST file holds behind its native
   content, read with the plugin's own layout, block and CRC code. */
#ifndef TRAILMARK_TOOLS_INSPECT_INSPECT_H
#define TRAILMARK_TOOLS_INSPECT_INSPECT_H

#include <stdint.h>
#include <stdio.h>

#include "host/winapi.h"
#include "sections/block.h"
#include "programs/inspect/diagnose.h"
#include "programs/inspect/kind.h"

enum InspectExit {
    EXIT_FINE = 0,         /* done; every block checked is valid or absent */
    EXIT_DAMAGED = 1,      /* a block is damaged (inspecting, verify, extract) */
    EXIT_USAGE = 2,        /* bad command line, or a FILE or OUT strip must not write over */
    EXIT_UNRECOGNISED = 3, /* no native end could be established, the kind is ambiguous, or strip
                              found no block to cut */
    EXIT_IO = 4,           /* a file could not be opened, read or written, or was saved again under strip */
    EXIT_MISSING = 5       /* extract: no block, or no section of that name */
};

enum FileKind {
    KIND_UNREADABLE,
    KIND_UNRECOGNISED,
    KIND_AMBIGUOUS, /* fits both layouts and no kind was given */
    KIND_RP4_RECORDS,
    KIND_RP4_TRAILING,
    KIND_GST
};

/* Bytes on both sides of the native end, compared again by strip just
   before it replaces the file. */
enum { EDGE_BEFORE = 16, EDGE_AFTER = 24 };

enum CrcState { CRC_UNKNOWN, CRC_OK, CRC_MISMATCH };

/* The bytes at the native end against "J5RPMETA": the whole magic, the
   file ending inside it, or the magic with one bit flipped. */
enum MagicState { MAGIC_NONE, MAGIC_WHOLE, MAGIC_TORN, MAGIC_FLIPPED };

/* What a report says of a file that is not the size it was when first
   measured. */
extern const char kChangedWhileRead[];

/* Whether the file's size is still `size` (false when it cannot be told). */
bool size_still(HANDLE file, uint64_t size);

/* Everything the tool learns about one file. Owns the block bytes (process
   heap), which `sections` point into. */
struct FileReport {
    const char *path = nullptr;
    FileKind kind = KIND_UNREADABLE;
    KindSource kind_source = SOURCE_NONE;
    char message[400] = {0}; /* why unrecognised, ambiguous or unreadable */
    uint64_t size = 0;
    uint32_t native_end = 0;
    uint32_t records = 0; /* RP4 records, RP4 trailing records or GST records */

    /* trailmark's block at the native end: its magic there, whole, torn
       or with one bit flipped (the last two are always damaged). */
    bool has_block = false;
    MagicState magic = MAGIC_NONE;
    uint32_t block_size = 0;   /* bytes taken as the block (0 when unknown) */
    bool block_read = false;   /* the block's bytes are in `bytes` */
    CrcState crc = CRC_UNKNOWN;
    uint32_t crc_stored = 0, crc_computed = 0;
    Diagnosis damage = {RULE_NONE, 0, {0}};
    uint32_t count = 0;
    parsed_section sections[SECTION_SLOTS];

    /* Bytes behind the native end that are not the block: all of them when
       there is no block, those behind the block on RP4 files. */
    uint64_t trailing = 0;
    /* GST: "J5RPMETA" at the native end of a file too large for the load
       to look at; the plugin reads the whole file as native data. */
    bool block_out_of_reach = false;

    uint8_t *bytes = nullptr;

    /* The file was another size once read: kind is KIND_UNREADABLE. */
    bool changed = false;

    uint32_t edge_at = 0, edge_size = 0;
    uint8_t edge[EDGE_BEFORE + EDGE_AFTER] = {0};

    FileReport() = default;
    FileReport(const FileReport &) = delete;
    FileReport &operator=(const FileReport &) = delete;
    ~FileReport();
    bool recognised() const { return kind >= KIND_RP4_RECORDS; }
    bool damaged() const { return has_block && damage.rule != RULE_NONE; }
};

/* Fills `report` for the file at path; never fails, but may leave kind
   KIND_UNREADABLE with the reason in message. `option` is the kind given
   on the command line. */
void examine(const char *path, FileReport &report, KindChoice option = CHOICE_NONE);
/* The same through a handle the caller opened for reading and closes. */
void examine_handle(HANDLE file, const char *path, KindChoice option, FileReport &report);

const char *kind_name(FileKind kind);

/* The whole command line; returns the exit code. */
int inspect_main(int argc, char **argv, FILE *out, FILE *err);

#endif
