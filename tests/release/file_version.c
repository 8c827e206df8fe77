/* file_version.exe FILE...: reads each file's version resource through
   version.dll, as Explorer's properties do, and prints one line per file:
     FILE|fixed A.B.C.D|product A.B.C.D|type N|FileVersion|ProductVersion|ProductName|FileDescription
   Exit status 1 when a file has no readable version resource. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

static const char *string_value(void *info, const char *name) {
    /* The first translation the file declares names its string table. */
    struct { WORD language, codepage; } *translation;
    UINT size = 0;
    char path[128];
    char *value = NULL;
    if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void **)&translation, &size) || size < 4)
        return "(no translation)";
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codepage, name);
    if (!VerQueryValueA(info, path, (void **)&value, &size) || size == 0) return "(missing)";
    return value;
}

int main(int argc, char **argv) {
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeA(argv[i], &handle);
        static char info[65536];
        VS_FIXEDFILEINFO *fixed = NULL;
        UINT fixed_size = 0;
        if (size == 0 || size > sizeof info || !GetFileVersionInfoA(argv[i], 0, size, info) ||
            !VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) || fixed_size < sizeof *fixed) {
            printf("%s|no version resource (error %lu)\n", argv[i], (unsigned long)GetLastError());
            failed = 1;
            continue;
        }
        printf("%s|fixed %lu.%lu.%lu.%lu|product %lu.%lu.%lu.%lu|type %lu|%s|%s|%s|%s\n", argv[i],
               (unsigned long)HIWORD(fixed->dwFileVersionMS), (unsigned long)LOWORD(fixed->dwFileVersionMS),
               (unsigned long)HIWORD(fixed->dwFileVersionLS), (unsigned long)LOWORD(fixed->dwFileVersionLS),
               (unsigned long)HIWORD(fixed->dwProductVersionMS), (unsigned long)LOWORD(fixed->dwProductVersionMS),
               (unsigned long)HIWORD(fixed->dwProductVersionLS), (unsigned long)LOWORD(fixed->dwProductVersionLS),
               (unsigned long)fixed->dwFileType, string_value(info, "FileVersion"),
               string_value(info, "ProductVersion"), string_value(info, "ProductName"),
               string_value(info, "FileDescription"));
    }
    return failed;
}
