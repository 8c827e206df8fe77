/* Shared between the stand-in's files: fault bookkeeping and the last error. */
#ifndef TRAILMARK_POSIX_FAULT_STATE_H
#define TRAILMARK_POSIX_FAULT_STATE_H

#include "posix/faults.h"
#include "posix/kernel32.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counts one call of the function behind `kind` and tells which injected
   fault, if any, applies to it: `kind` itself or its short variant. */
int k32_take_fault(k32_fault kind, k32_fault short_kind);
void k32_set_last_error(DWORD code);
/* The Windows error code (winerror.h) for an errno value, as GetLastError
   reports it after the same failure. */
DWORD k32_win_error(int err);
/* Runs the test's observer, if any; k32_take_fault calls it first. */
void k32_observe(void);

#ifdef __cplusplus
}
#endif

#endif
