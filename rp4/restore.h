#ifndef TRAILMARK_RP4_RESTORE_H
#define TRAILMARK_RP4_RESTORE_H

#include "host/abi.h"

J5_BEGIN_C

/* At the entry of the host's restore: delivers the block of the file named
   at HOST_RESTORE_PATH to the RP4 readers. */
void J5_CDECL rp4_before_restore(void);

J5_END_C

#endif
