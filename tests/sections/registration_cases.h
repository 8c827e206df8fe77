/* What the registration tests share: the arguments of one call, the two
   exports, the states a registry can be put in before the call, and the
   call itself, made directly or from inside a writer or a reader. */
#ifndef TRAILMARK_TESTS_SECTIONS_REGISTRATION_CASES_H
#define TRAILMARK_TESTS_SECTIONS_REGISTRATION_CASES_H

#include <cstdint>
#include <string>

#include "sections/registry.h"

uint32_t J5_CDECL some_writer(uint8_t *, uint32_t);
void J5_CDECL some_rp4_reader(int, const section_view *);
int J5_CDECL some_gst_reader(int, const section_view *, void *, void *, int);

struct Args {
    uint32_t abi = 1;
    const char *name = "base";
    const char *version = "1.0";
    uint32_t format = 7;
    uint32_t capacity = 16;
    bool writer = true;
    bool reader = true;
};

/* One registration export and the registry behind it. */
struct Target {
    const char *label;
    section_registry *registry;
    bool rp4_side;

    int call(const Args &a) const;
};

extern const Target kTargets[2];

/* Registration limits, stated from the block format: 24-byte block header,
   72-byte section header, blocks of at most 1 MiB. */
constexpr uint32_t kBlockMax = 0x100000, kHeader = 24, kSectionHeader = 72;
constexpr uint32_t kBigCapacity = 0x80000;
constexpr uint32_t kLeftAfterBig = kBlockMax - kSectionHeader - (kHeader + kSectionHeader + kBigCapacity);

extern const char kName31[32], kName32[33], kVersion31[32], kVersion32[33];

/* The first 32 bytes of text copied to the end of a page whose next page is
   PROT_NONE: a read past the 32-byte field faults. */
const char *before_guard(const char *text);

const j5_diagnostics *diagnostics();

/* What the watcher shows of a name given: at most 31 bytes; no name at all
   for a null one or for a call refused before its name was looked at
   (another abi, not applied, during a delivery), whose name is never read. */
std::string shown_name(const char *name, uint32_t reason);

enum Prep { NONE, HOST_UNBOUND, DISPATCHING, FULL_SLOTS, NAME_TAKEN, BIG_WRITER, INSIDE_WRITER, INSIDE_READER };

/* Puts the registry of t (and the plugin) in the state setup names. */
void prepare(Prep setup, const Target &t);
/* The call: directly, or from the writer of a block being built or from a
   reader when setup is INSIDE_WRITER or INSIDE_READER. */
int attempt(Prep setup, const Target &t, const Args &a);

#endif
