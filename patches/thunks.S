/* Hook thunks: the code that patched host sites reach. Each keeps the host's
   flags, general registers and x87/MMX/SSE state, calls one C handler and
   then resumes or answers for the host code it displaced. */

#ifdef _WIN32
#define SYM(name) _##name
#define FUNCTION(name) .globl SYM(name); .def SYM(name); .scl 2; .type 32; .endef; SYM(name):
#else
#define SYM(name) name
#define FUNCTION(name) .globl SYM(name); .hidden SYM(name); .type SYM(name), @function; SYM(name):
#endif

/* Saved frame, from EBX up: EDI ESI EBP ESP EBX EDX ECX EAX, then EFLAGS. */
#define SAVED_EAX 28
#define SAVED_EFLAGS 32
/* FXSAVE image plus slack, lowered below the register image. */
#define FX_AREA 0x210

#include "host/host_map.h"
/* The capture site's MOV EDI carries the image's absolute address. */
#define GST_IMAGE_AT_FIXED_BASE (HOST_FIXED_BASE + HOST_GST_IMAGE)

    .intel_syntax noprefix
    .text

.macro SAVE_FRAME
    pushfd
    pushad
    mov ebx, esp
    sub esp, FX_AREA
    and esp, -16
    fxsave [esp]
    fninit
    cld
.endm

.macro RESTORE_FRAME
    fxrstor [esp]
    mov esp, ebx
    popad
    popfd
.endm

/* Calls a handler with ESP 16-byte aligned at the CALL, whatever the
   number of arguments pushed before it; the padding and the arguments
   go again before FXRSTOR, which needs ESP back on the saved image. */
.macro PAD_ARGS n
    .if \n
    sub esp, 16 - 4 * \n
    .endif
.endm
.macro DROP_ARGS n
    .if \n
    add esp, 16
    .endif
.endm

/* Rows 0 to 2: redo the displaced CALL, then hand its result and the
   path at EBP - 0x108 in the host routine's frame to the handler. */
.macro AFTER_CALL_THUNK native, handler
    call dword ptr [SYM(\native)]
    SAVE_FRAME
    PAD_ARGS 2
    push eax
    lea eax, [ebp - 0x108]
    push eax
    call SYM(\handler)
    DROP_ARGS 2
    RESTORE_FRAME
    ret
.endm

    .p2align 4
FUNCTION(rp4_base_wrap)
    AFTER_CALL_THUNK rp4_native_write, rp4_after_base

    .p2align 4
FUNCTION(rp4_close_wrap)
    AFTER_CALL_THUNK rp4_native_close, rp4_after_close

    .p2align 4
FUNCTION(rp4_restore_wrap)
    SAVE_FRAME
    call SYM(rp4_before_restore)
    RESTORE_FRAME
    jmp dword ptr [SYM(rp4_restore_link) + 4]

/* Entry of the native write, passed by every caller. Only the GST writer's
   call gets a frame; every other call costs the return-address test. */
    .p2align 4
FUNCTION(gst_file_write_wrap)
    pushfd
    push eax
    mov eax, [esp + 8]
    cmp eax, [SYM(gst_write_caller)]
    pop eax
    je 1f
    popfd
    jmp dword ptr [SYM(gst_file_write_link) + 4]
1:
    popfd
    push eax                    /* path */
    push ebx                    /* bytes requested */
    call dword ptr [SYM(gst_file_write_link) + 4]
    SAVE_FRAME
    PAD_ARGS 3
    push dword ptr [ebx + SAVED_EAX]        /* bytes written */
    push dword ptr [ebx + SAVED_EFLAGS + 4] /* bytes requested */
    push dword ptr [ebx + SAVED_EFLAGS + 8] /* path */
    call SYM(gst_after_native_write)
    DROP_ARGS 3
    RESTORE_FRAME
    lea esp, [esp + 8]          /* drop the kept words, flags untouched */
    ret

    .p2align 4
FUNCTION(gst_capture_wrap)
    SAVE_FRAME
    call SYM(gst_capture_native)
    RESTORE_FRAME
    mov edi, GST_IMAGE_AT_FIXED_BASE
    jmp dword ptr [SYM(gst_capture_back)]

/* Size query: a nonzero answer replaces the host's; 0 runs the host's own. */
    .p2align 4
FUNCTION(gst_size_wrap)
    SAVE_FRAME
    PAD_ARGS 1
    push eax                    /* path */
    call SYM(gst_probe_native)
    DROP_ARGS 1
    test eax, eax
    jz 1f
    mov [ebx + SAVED_EAX], eax
    RESTORE_FRAME
    ret
1:
    RESTORE_FRAME
    jmp dword ptr [SYM(gst_size_native)]

    .p2align 4
FUNCTION(gst_read_wrap)
    SAVE_FRAME
    PAD_ARGS 1
    push edx                    /* destination */
    call SYM(gst_copy_native)
    DROP_ARGS 1
    test eax, eax
    jz 1f
    RESTORE_FRAME
    ret
1:
    RESTORE_FRAME
    jmp dword ptr [SYM(gst_read_native)]

    .p2align 4
FUNCTION(gst_commit_wrap)
    SAVE_FRAME
    call SYM(gst_commit_native)
    RESTORE_FRAME
    mov edx, 1
    jmp dword ptr [SYM(gst_commit_back)]

#ifndef _WIN32
    .section .note.GNU-stack, "", @progbits
#endif
