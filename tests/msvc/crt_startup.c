/* What an MSVC compiler's code refers to and the C runtime's static part
   defines, in /MT and /MD builds alike (a /MD build links this part too):
   the DLL entry point, the /GS cookie and _fltused. For the MSVC-ABI tier,
   where there is no MSVC library. */
#include "windows.h"

/* What the compiler's code refers to and the runtime defines. */
int _fltused = 0x9875;
unsigned int __security_cookie = 0xBB40E64Eu;
void __fastcall __security_check_cookie(unsigned int cookie) {
    if (cookie != __security_cookie) __debugbreak();
}

/* The DLL's entry point: what the C runtime's does for a plugin without
   static constructors, and DllMain when the plugin has one. */
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
#pragma comment(linker, "/alternatename:_DllMain@12=_crt_stand_in_no_dll_main@12")
BOOL WINAPI crt_stand_in_no_dll_main(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module, (void)reason, (void)reserved;
    return TRUE;
}
BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return DllMain(module, reason, reserved);
}
