/* POSIX stand-in for the kernel32 calls that the plugin makes. It gives each
   call the behaviour the plugin relies on and nothing more; see
   posix/README.md for where it differs from Windows. */
#ifndef TRAILMARK_POSIX_KERNEL32_H
#define TRAILMARK_POSIX_KERNEL32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
typedef int BOOL;
typedef unsigned long DWORD;
typedef long LONG;
typedef void *HANDLE;
typedef void *HMODULE;
typedef void *LPVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef size_t SIZE_T;
typedef int(*FARPROC)(void);
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    long long QuadPart;
} LARGE_INTEGER;

#define TRUE 1
#define FALSE 0
#define GENERIC_READ 0x80000000ul
#define GENERIC_WRITE 0x40000000ul
#define FILE_SHARE_READ 0x00000001ul
#define FILE_SHARE_WRITE 0x00000002ul
#define FILE_SHARE_DELETE 0x00000004ul
#define CREATE_NEW 1ul
#define OPEN_EXISTING 3ul
#define FILE_ATTRIBUTE_NORMAL 0x00000080ul
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define FILE_BEGIN 0ul
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFFul)
#define MEM_COMMIT 0x00001000ul
#define MEM_RESERVE 0x00002000ul
#define MEM_RELEASE 0x00008000ul
#define PAGE_EXECUTE_READWRITE 0x40ul

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void *security, DWORD disposition,
                   DWORD flags, HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD *read, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distance_high, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size);
BOOL CloseHandle(HANDLE object);
DWORD GetLastError(void);
void SetLastError(DWORD code);

/* Not kernel32: the POSIX descriptor behind a file handle, for the calls
   kernel32 has no counterpart of (fchmod). */
int k32_descriptor(HANDLE file);

HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

#ifdef __cplusplus
}
#endif

#endif
