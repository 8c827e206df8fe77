/* A Windows program that keeps a save open, as the running game does:
   opens FILE for reading and writing, sharing read access only, prints
   "holding" and keeps it open until the file RELEASE exists (or a minute
   has passed).

     hold_save.exe FILE RELEASE

   Exit status 0 when FILE was held, 1 when it could not be opened. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    HANDLE h = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("cannot open %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    printf("holding\n");
    fflush(stdout);
    for (int i = 0; i < 600 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    CloseHandle(h);
    return 0;
}
