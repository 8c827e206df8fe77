/* sim_probe (probe.S): enters the simulated game's code with a chosen
   processor state and records what the code left, for the thunk tests. */
#ifndef TRAILMARK_TESTS_HOST_PROBE_H
#define TRAILMARK_TESTS_HOST_PROBE_H

#include <cstdint>

/* Processor state for sim_probe: registers, EFLAGS, ESP at the CALL, and
   the FXSAVE image (x87 control/status/tag words and stack, MXCSR, XMM). */
struct alignas(16) sim_cpu {
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    uint32_t eflags;
    uint32_t esp_at_call;
    uint32_t spare[2];
    uint8_t fx[512];
};

extern "C" void sim_probe(uint32_t target, const sim_cpu *in, sim_cpu *out, uint32_t skew);

#endif
