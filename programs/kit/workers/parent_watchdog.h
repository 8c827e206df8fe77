/* The parent's own watchdog. Whatever blocks the parent (a system call
   that never returns under a sick Wine prefix, a worker that cannot be
   ended), the verdict must come: when the parent makes no progress for
   --timeout seconds (at least 10), the watchdog thread fails the scenario
   it was at, saying where it stalled, fails those not yet run, has the
   reports written and ends the process with status 1. */
#ifndef TRAILMARK_TOOLS_KIT_PARENT_WATCHDOG_H
#define TRAILMARK_TOOLS_KIT_PARENT_WATCHDOG_H

#include <string>

#include "programs/kit/report/run_record.h"

/* report prints the report and writes the files; it returns the exit status. */
void watchdog_start(int timeout_seconds, RunRecord *record, int (*report)(RunRecord &record));
/* What the parent does now ("starting a worker process"), for the
   failure's words; each call is progress. */
void watchdog_at(const char *where);
/* The scenario (its index in the record) the parent works for now. */
void watchdog_scenario(size_t scenario);
/* Progress, at the same point. */
void watchdog_beat();
/* The scenario has its verdict: a stall later does not touch it. */
void watchdog_finished(size_t scenario);
/* The worker to end when the parent stalls (null: none). */
void watchdog_worker(void *process);
/* Held while the parent changes the record, so the watchdog never reads it half-changed. */
void watchdog_lock();
void watchdog_unlock();

#endif
