/* A plugin whose DllMain crashes does not load: the loader catches the
   exception and LoadLibrary fails with its code as the error. While a
   plugin loads, this notes the exceptions raised (code and module+offset),
   so that the failure can say that DllMain crashed, with what and where. */
#ifndef TRAILMARK_TOOLS_KIT_DLLMAIN_CRASH_H
#define TRAILMARK_TOOLS_KIT_DLLMAIN_CRASH_H

#include <cstdint>
#include <string>

void dllmain_watch(bool on);
/* "its DllMain crashed: access violation (exception 0xc0000005) at
   p.dll+0x1234" when error is the code of an exception raised while it
   loaded; "" otherwise. */
std::string dllmain_crash(uint32_t error);

#endif
