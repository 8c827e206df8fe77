/* sim_probe(target, in, out, skew): enters host code at target with every
   general register, EFLAGS and the x87/SSE image taken from *in and ESP
   lowered by skew bytes, then records what the code left in *out. */
#ifdef _WIN32
#define SYM(name) _##name
#else
#define SYM(name) name
#endif

/* struct sim_cpu: EDI ESI EBP ESP EBX EDX ECX EAX, EFLAGS, ESP at the
   CALL, two spare words, then the 512-byte FXSAVE image at 48. */
#define CPU_EFLAGS 32
#define CPU_ESP_AT_CALL 36
#define CPU_FX 48

    .intel_syntax noprefix
    .text
    .globl SYM(sim_probe)
SYM(sim_probe):
    push ebp
    mov ebp, esp
    push ebx
    push esi
    push edi
    mov [saved_ebp], ebp
    sub esp, 0x210
    and esp, -16
    fxsave [esp]
    mov [harness_esp], esp
    sub esp, [ebp + 20]
    mov eax, [ebp + 8]
    mov [target], eax
    mov eax, [ebp + 16]
    mov [out], eax
    mov esi, [ebp + 12]
    fxrstor [esi + CPU_FX]
    push dword ptr [esi + CPU_EFLAGS]
    mov edi, [esi + 0]
    mov ebp, [esi + 8]
    mov ebx, [esi + 16]
    mov edx, [esi + 20]
    mov ecx, [esi + 24]
    mov eax, [esi + 28]
    mov esi, [esi + 4]
    popfd
    mov [esp_at_call], esp
    call dword ptr [target]
    pushfd
    push eax
    mov eax, [out]
    mov [eax + 0], edi
    mov [eax + 4], esi
    mov [eax + 8], ebp
    mov [eax + 16], ebx
    mov [eax + 20], edx
    mov [eax + 24], ecx
    pop dword ptr [eax + 28]
    pop dword ptr [eax + CPU_EFLAGS]
    mov [eax + 12], esp
    fxsave [eax + CPU_FX]
    mov ecx, [esp_at_call]
    mov [eax + CPU_ESP_AT_CALL], ecx
    mov esp, [harness_esp]
    fxrstor [esp]
    cld
    mov ebp, [saved_ebp]
    lea esp, [ebp - 12]
    pop edi
    pop esi
    pop ebx
    pop ebp
    ret

    .data
    .p2align 2
harness_esp: .long 0
target: .long 0
out: .long 0
esp_at_call: .long 0
saved_ebp: .long 0

#ifndef _WIN32
    .section .note.GNU-stack, "", @progbits
#endif
