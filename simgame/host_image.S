/* Code of the simulated host, laid out at the RVAs the plugin patches.
   Each patched site is a small routine of its own (the site's instruction,
   then RET), so tests can enter it directly; the host routines call those.
   Native routines call C services through SERVICE, which keeps every
   register, flag and the x87/SSE state except EAX. */
#include "simgame/sim_layout.h"

#ifdef _WIN32
#define SYM(name) _##name
#else
#define SYM(name) name
#endif

#define AT(rva) .org (rva) - SIM_IMAGE_RVA, 0xCC

    .intel_syntax noprefix

.macro SERVICE slot
    pushfd
    pushad
    mov esi, esp
    sub esp, 0x210
    and esp, -16
    fxsave [esp]
    fninit
    cld
    sub esp, 12
    push esi
    call dword ptr [SIM_BASE + SIM_SERVICE_TABLE + 4 * \slot]
    add esp, 16
    fxrstor [esp]
    mov esp, esi
    mov [esp + 28], eax
    popad
    popfd
.endm

#ifdef _WIN32
    /* Behind the C runtime's tables in .CRT, which the linker places after
       the uninitialised data: the 600 KiB copy does not count against the
       room the simulator's own code has below RVA 0xC0000. */
    .section .CRT$ZZZ_host_image, "dr"
#else
    .section .rodata.host_image, "a"
#endif
    .globl SYM(sim_host_image)
    .globl SYM(sim_host_image_end)
SYM(sim_host_image):
    .fill SIM_SERVICES, 4, 0

AT(SIM_GST_SAVE)
    push ebx
    mov eax, [esp + 8]
    mov ebx, [esp + 12]
    mov ecx, SIM_BASE + HOST_GST_IMAGE
    call gst_write_site
    pop ebx
    ret

AT(HOST_RVA_GST_WRITE_CALLER - 5)
gst_write_site:
    call native_write
    ret

AT(SIM_GST_CAPTURE)
    push edi
    call capture_site
    mov eax, edi
    pop edi
    ret

AT(HOST_RVA_GST_CAPTURE)
capture_site:
    mov edi, SIM_BASE + HOST_GST_IMAGE
    ret

AT(SIM_GST_LOAD)
    push ebx
    push esi
    push edi
    mov eax, [esp + 16]
    call size_site
    mov esi, eax
    cmp eax, -1
    je 1f
    mov edx, SIM_BASE + SIM_GST_READ_BUFFER
    call read_site
    call commit_site
1:
    mov eax, esi
    pop edi
    pop esi
    pop ebx
    ret

AT(HOST_RVA_GST_SIZE_CALL)
size_site:
    call size_native
    ret

AT(HOST_RVA_GST_READ_CALL)
read_site:
    call read_native
    ret

AT(HOST_RVA_GST_COMMIT)
commit_site:
    mov edx, 1
    SERVICE SVC_COMMIT
    ret

AT(HOST_RVA_RP4_RESTORE)
    push ebx
    push ecx
    push esi
    push edi
    push ebp
    SERVICE SVC_RESTORE
    pop ebp
    pop edi
    pop esi
    pop ecx
    pop ebx
    ret

AT(SIM_RP4_SAVE)
    push ebp
    mov ebp, esp
    sub esp, 0x200
    push ebx
    push esi
    push edi
    mov esi, [ebp + 8]
    lea edi, [ebp - 0x108]
    mov ecx, 0x104
    rep movsb
    lea eax, [ebp - 0x108]
    mov ebx, RP4_BASE_SIZE
    mov ecx, SIM_BASE + HOST_RP4_IMAGE
    call base_site
    SERVICE SVC_EXTRA
    mov eax, [ebp + 12]
    cmp eax, 1
    je 2f
    cmp eax, 2
    je 3f
    call career_close_site
    jmp 3f
2:
    call ghost_close_site
3:
    pop edi
    pop esi
    pop ebx
    mov esp, ebp
    pop ebp
    ret

AT(HOST_RVA_RP4_BASE_CALL)
base_site:
    call native_write
    ret

AT(HOST_RVA_RP4_CAREER_CLOSE_CALL)
career_close_site:
    call native_close
    ret

AT(HOST_RVA_RP4_GHOST_CLOSE_CALL)
ghost_close_site:
    call native_close
    ret

AT(HOST_RVA_NATIVE_CLOSE)
native_close:
    SERVICE SVC_CLOSE
    ret

AT(HOST_RVA_NATIVE_WRITE)
native_write:
    push ecx
    push esi
    push edi
    sub esp, 12
    SERVICE SVC_WRITE
    lea esp, [esp + 12]
    pop edi
    pop esi
    pop ecx
    ret

AT(HOST_RVA_GST_SIZE_NATIVE)
size_native:
    jmp size_body

AT(HOST_RVA_GST_READ_NATIVE)
read_native:
    jmp read_body

AT(HOST_RVA_GST_READ_NATIVE + 0x100)
size_body:
    SERVICE SVC_SIZE
    ret
read_body:
    SERVICE SVC_READ
    ret
SYM(sim_host_image_end):

#ifndef _WIN32
    .section .note.GNU-stack, "", @progbits
#endif
