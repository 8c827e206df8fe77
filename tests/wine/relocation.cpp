/*
 * Finds where a 32-bit DLL prefers to be loaded and blocks that address range in this process. The
 * base and size are read from the file's headers without loading it, then passed on to a
 * reservation that must be made before the DLL is loaded. Failures return false with the reason in
 * *why, and a successful reservation is not released here.
 */
#include "tests/wine/relocation.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

bool read_preferred_range(const std::string &dll_path, PreferredRange *range, std::string *why) {
    HANDLE f = CreateFileA(dll_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return *why = "cannot open " + dll_path, false;
    uint8_t head[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    if (!ok || got < sizeof(IMAGE_DOS_HEADER)) return *why = "cannot read the headers", false;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)head;
    // The sign is tested first, so a negative offset never reaches the unsigned sum.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        (DWORD)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > got)
        return *why = "no PE header in the first page", false;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(head + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return *why = "not a 32-bit PE image", false;
    range->base = nt->OptionalHeader.ImageBase;
    range->size = nt->OptionalHeader.SizeOfImage;
    return true;
}

bool reserve_range(const PreferredRange &range, std::string *why) {
    // Reserving takes address space but commits no memory. Any address other than the requested
    // one counts as failure.
    void *at = VirtualAlloc((void *)range.base, range.size, MEM_RESERVE, PAGE_NOACCESS);
    if (at == (void *)range.base) return true;
    char text[128];
    std::snprintf(text, sizeof text, "VirtualAlloc(%#lx, %#lx) gave %p, error %lu", (unsigned long)range.base,
                  (unsigned long)range.size, at, (unsigned long)GetLastError());
    *why = text;
    return false;
}
