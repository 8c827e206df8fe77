/*
 * Finds the name of an exception code by exact match in a fixed table. The names are string
 * literals, so the returned pointer stays valid and needs no freeing.
 */
#include "programs/kit/workers/exception_names.h"

// The code is compared unsigned: an exit status held as the signed number -1073741819 converts to
// 0xC0000005 and is found as "access violation".
const char *exception_name(uint32_t code) {
    static const struct {
        uint32_t code;
        const char *name;
    } names[] = {
        {0xC0000005u, "access violation"},
        {0xC000001Du, "illegal instruction"},
        {0xC00000FDu, "stack overflow"},
        {0xE06D7363u, "C++ exception"},
        {0xC0000094u, "integer division by zero"},
        {0xC0000095u, "integer overflow"},
        {0xC0000096u, "privileged instruction"},
        {0x80000003u, "breakpoint"},
        {0x80000002u, "misaligned data"},
        {0xC0000006u, "in-page error"},
        {0xC000008Cu, "array bounds exceeded"},
        {0xC000008Du, "floating-point denormal operand"},
        {0xC000008Eu, "floating-point division by zero"},
        {0xC0000090u, "floating-point invalid operation"},
        {0xC0000091u, "floating-point overflow"},
        {0xC0000092u, "floating-point stack check"},
        {0xC0000093u, "floating-point underflow"},
        {0xC0000374u, "heap corruption"},
        {0xC0000409u, "stack buffer overrun"},
        {0xC0000025u, "non-continuable exception"},
        {0xC0000026u, "invalid disposition"},
        {0x80000100u, "call of a function its DLL does not export"},
    };
    for (const auto &n : names)
        if (n.code == code) return n.name;
    // Ordinary exit statuses such as 0 or 1 end here, so a caller must test for null before using
    // the name as text.
    return nullptr;
}
