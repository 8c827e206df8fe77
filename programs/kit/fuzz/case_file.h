/* Reader-fuzz's cases through a file: the carrier whose native part stays
   and whose block is each case's, the game's restore or load of it under
   the guard, and --replay of the file a failed case left. For readers the
   kit has no stand-in for, and for the first delivery of what the plugins
   saved. */
#ifndef TRAILMARK_KIT_FUZZ_CASE_FILE_H
#define TRAILMARK_KIT_FUZZ_CASE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "programs/kit/fuzz/reader_fuzz_cases.h"
#include "programs/kit/scenarios/scenarios.h"

/* A file of one kind that carries the cases: its native part stays, its
   block is each case's. */
struct Carrier {
    int kind;
    std::string path;
    uint32_t native;
    uint32_t size; /* as last written */
};

/* A whole file of less than 128 MiB; empty when it cannot be read. */
std::vector<uint8_t> read_all(const std::string &path);
/* The game's image of the carrier's kind as its native part. */
bool write_native(Carrier &c);
/* The block behind the native part, and nothing behind the block. */
bool put_block(Carrier &c, const std::vector<uint8_t> &block);
/* The game restores or loads the file for scenario s; the readers' calls
   (and whatever they log) go to `calls`, not to s. */
void deliver(Scenario &s, Scenario &calls, int kind, const std::string &path);
/* The game restores or loads a file whose block ends with `last` (of
   `block_size` bytes), under the guard. null when the reader of `last`
   got it and returned; else what went wrong. A crash or a hang ends the
   process here, and running_callback's text tells which case it was. */
const char *run_case(Scenario &s, int kind, const std::string &path, uint32_t file_size, uint32_t block_size,
                     const BlockSection &last, const std::string &label);
/* The one case a file left by an earlier run holds: the last section of
   its block, restored or loaded as that run did. */
void replay(Scenario &s, const std::string &path);

#endif
