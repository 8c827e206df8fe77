/* The DLL's entry point. There is no runtime to start: the plugin does its
   work in J5_Apply and on the host's calls. */
#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
