#include "programs/kit/callbacks/checked_call.h"

#include <cstdio>

#include "programs/kit/fences/fence_complaint.h"
#include "programs/kit/fences/fence_owner.h"

/* kit_call_measured(fn, args, count, popped): pushes the arguments, sets
   ECX and EDX to the poison, calls, and stores in *popped how many bytes
   the callee took off the stack (0 for a C function); ESP is then put
   back from EBP whatever the callee did. EBX, ESI, EDI and EBP are kept
   by every convention. */
extern "C" uint32_t kit_call_measured(const void *fn, const uint32_t *args, uint32_t count, int32_t *popped);
__asm__(".intel_syntax noprefix\n"
        ".text\n"
        ".globl _kit_call_measured\n"
        ".def _kit_call_measured; .scl 2; .type 32; .endef\n"
        "_kit_call_measured:\n"
        "    push ebp\n"
        "    mov ebp, esp\n"
        "    push ebx\n"
        "    push esi\n"
        "    push edi\n"
        "    mov esi, [ebp + 12]\n"
        "    mov ebx, [ebp + 16]\n"
        "1:  test ebx, ebx\n"
        "    jz 2f\n"
        "    dec ebx\n"
        "    push dword ptr [esi + ebx * 4]\n"
        "    jmp 1b\n"
        "2:  mov edi, esp\n"
        "    mov ecx, 0xFA570000\n"
        "    mov edx, 0xFA570000\n"
        "    call dword ptr [ebp + 8]\n"
        "    mov ecx, esp\n"
        "    sub ecx, edi\n"
        "    mov edx, [ebp + 20]\n"
        "    mov [edx], ecx\n"
        "    lea esp, [ebp - 12]\n"
        "    pop edi\n"
        "    pop esi\n"
        "    pop ebx\n"
        "    pop ebp\n"
        "    ret\n"
        ".att_syntax prefix\n");

uint32_t checked_call(const void *fn, const uint32_t *args, uint32_t count, const char *role, const FenceOwner &owner) {
    int32_t popped = 0;
    uint32_t result = kit_call_measured(fn, args, count, &popped);
    if (popped == 0) return result;
    char why[500];
    std::snprintf(why, sizeof why,
                  "the %s of %s section %s of %s returned with the stack %ld bytes %s than it was called with: it %s "
                  "(a __stdcall callback pops its own %lu bytes of arguments, the /Gz default); in the game trailmark "
                  "then runs on a wrong stack: declare every writer and reader J5_CDECL",
                  role, owner.kind, owner.section, owner.plugin[0] ? owner.plugin : "its module", (long)(popped < 0 ? -popped : popped),
                  popped > 0 ? "higher" : "lower", popped > 0 ? "took its arguments off the stack" : "left bytes on the stack",
                  (unsigned long)(4 * count));
    fence_complain(why);
    return result;
}
