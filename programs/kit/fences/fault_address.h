/* The memory a faulting instruction touched. An access violation's record
   holds the address; Wine under an emulator (qemu-i386 in this project's
   tests) reports the same fault as an illegal instruction without it, so
   the address is also worked out from the instruction's bytes and the
   thread's registers: the memory operand of its ModRM byte, or the source
   and destination of a string instruction. */
#ifndef TRAILMARK_TOOLS_KIT_FAULT_ADDRESS_H
#define TRAILMARK_TOOLS_KIT_FAULT_ADDRESS_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

struct FaultAddresses {
    uint32_t address[2];
    int count;
    int access; /* 0 read, 1 write, -1 not told */
};

/* Safe in an exception filter: no allocation, the instruction read with
   ReadProcessMemory. */
FaultAddresses fault_addresses(const EXCEPTION_RECORD &crash, const CONTEXT &context);

#endif
