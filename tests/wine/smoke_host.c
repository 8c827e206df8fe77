/*
 * Smoke check for the Wine test tier.
 *
 * The plugin patches code at fixed addresses inside the host game's image.
 * Under Wine we stand in for the game with a plain executable whose image
 * covers those addresses: it is linked at 0x400000 without ASLR and carries
 * a large zero-filled array, so image RVAs 0xC0000..0x460000 (VA
 * 0x4C0000..0x860000) are memory this process owns.  This program proves
 * that whole chain works: the array lands where we need it, a page inside it
 * can be made executable, and code written there runs.
 *
 * Build:
 *   i686-w64-mingw32-gcc -O2 -o smoke_host.exe smoke_host.c \
 *       -Wl,--image-base,0x400000 -Wl,--disable-dynamicbase
 * Exit status: 0 on success, non-zero (with a line on stderr) otherwise.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#define COVER_LO   0x004C0000u
#define COVER_HI   0x00860000u
#define PATCH_ADDR 0x004C663Fu
#define PATCH_LEN  16u

/* Zero-initialised, so it lives in .bss: no file size, but part of the
 * image's SizeOfImage and therefore mapped by the loader at a fixed VA. */
static unsigned char arena[0x470000];

int main(void)
{
    ULONG_PTR lo = (ULONG_PTR)&arena[0];
    ULONG_PTR hi = lo + sizeof arena;
    HMODULE self = GetModuleHandleA(NULL);

    printf("image base %p, arena %#lx..%#lx\n", (void *)self,
           (unsigned long)lo, (unsigned long)hi);

    if ((ULONG_PTR)self != 0x400000u) {
        fprintf(stderr, "smoke_host: image loaded at %p, not 0x400000\n",
                (void *)self);
        return 2;
    }
    if (lo > COVER_LO || hi < COVER_HI) {
        fprintf(stderr, "smoke_host: arena %#lx..%#lx does not cover %#x..%#x\n",
                (unsigned long)lo, (unsigned long)hi, COVER_LO, COVER_HI);
        return 3;
    }

    unsigned char *p = (unsigned char *)PATCH_ADDR;
    DWORD old = 0;
    if (!VirtualProtect(p, PATCH_LEN, PAGE_EXECUTE_READWRITE, &old)) {
        fprintf(stderr, "smoke_host: VirtualProtect failed, error %lu\n",
                (unsigned long)GetLastError());
        return 4;
    }

    /* mov eax, 42 ; ret -- padded with int3 so a bad jump traps loudly. */
    static const unsigned char code[PATCH_LEN] = {
        0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3,
        0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
    };
    memcpy(p, code, sizeof code);
    FlushInstructionCache(GetCurrentProcess(), p, PATCH_LEN);

    int (*fn)(void) = (int (*)(void))(ULONG_PTR)PATCH_ADDR;
    int r = fn();
    printf("routine at %#x returned %d\n", PATCH_ADDR, r);
    if (r != 42) {
        fprintf(stderr, "smoke_host: routine returned %d, expected 42\n", r);
        return 5;
    }
    return 0;
}
