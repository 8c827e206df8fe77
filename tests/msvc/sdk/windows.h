/* A stand-in for the Windows SDK's windows.h, for the MSVC-ABI tier (no
   SDK can be had here): the few declarations the example and the guide's
   plugins use, declared as the SDK declares them (WINAPI is __stdcall,
   the functions are imported from KERNEL32.dll). */
#ifndef _WINDOWS_
#define _WINDOWS_

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef unsigned long DWORD;
typedef void *LPVOID;
typedef const char *LPCSTR;
typedef int INT_PTR;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;

#define WINAPI __stdcall
#define APIENTRY WINAPI
#define TRUE 1
#define FALSE 0
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef INT_PTR(WINAPI *FARPROC)();

__declspec(dllimport) HMODULE WINAPI GetModuleHandleA(LPCSTR name);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
__declspec(dllimport) BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

#ifdef __cplusplus
}
#endif

#endif
