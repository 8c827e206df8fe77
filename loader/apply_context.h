/* The loader's side of J5_Apply: the context it hands every plugin (abi 2,
   the game's base, write, log) and its write and log callbacks. */
#ifndef TRAILMARK_LOADER_APPLY_CONTEXT_H
#define TRAILMARK_LOADER_APPLY_CONTEXT_H

#include <cstdint>

#include "host/loader_abi.h"

/* A context over the simulated game: write copies into its region, log is
   the given callback. */
j5_apply_ctx sim_apply_context(j5_log_fn log);

/* The write callback: refuses anything outside the game's code and data. */
extern "C" int J5_CDECL sim_loader_write(uint32_t rva, const void *bytes, uint32_t len, const char *name);
/* Told of every write the loader is asked for, accepted or not; null stops. */
void sim_watch_writes(void (*observer)(uint32_t rva, uint32_t len, const char *name));

/* A log callback that formats the message and hands the line to sink. */
extern "C" void J5_CDECL sim_loader_log(const char *fmt, ...);
void sim_log_to(void (*sink)(const char *line));

#endif
