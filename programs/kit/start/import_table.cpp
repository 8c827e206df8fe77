/*
 * Finds the slot through which a loaded module calls a kernel32 function, and puts another address
 * in it. It walks the headers in memory as the loader laid them out, so the module has to be
 * loaded already. Only calls that go through the slot are redirected.
 */
#include "programs/kit/start/import_table.h"

#include <cstdint>
#include <cstring>

void **import_slot(HMODULE module, const char *name) {
    uint8_t *base = (uint8_t *)module;
    IMAGE_NT_HEADERS32 *nt = (IMAGE_NT_HEADERS32 *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); d->Name; ++d) {
        if (_stricmp((const char *)base + d->Name, "kernel32.dll") != 0) continue;
        IMAGE_THUNK_DATA32 *names = (IMAGE_THUNK_DATA32 *)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        void **slots = (void **)(base + d->FirstThunk);
        // The two arrays run in step: entry i of names tells which function's address lies in
        // slots[i].
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            if (std::strcmp((const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name, name) == 0)
                return slots;
        }
    }
    return nullptr;
}

bool redirect_import(void **slot, void *to) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = to;
    // Gives the page back the protection it had before the write.
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}
