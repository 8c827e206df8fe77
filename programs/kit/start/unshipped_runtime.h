/* A plugin that needs a compiler's runtime DLL: Windows does not ship the
   Visual C++ runtime, its debug C runtime or MinGW's runtime DLLs, so a
   plugin importing one loads on the author's machine (and under Wine,
   which has them) and fails on a player's. Read from the files alone, so
   it judges the same wherever trailmark-host runs. */
#ifndef TRAILMARK_TOOLS_KIT_UNSHIPPED_RUNTIME_H
#define TRAILMARK_TOOLS_KIT_UNSHIPPED_RUNTIME_H

#include <string>

/* The first such DLL that the plugin imports, itself or through a DLL it
   imports from its own folder: "it imports NAME[ (through OTHER.dll)], ...,
   which Windows does not ship" and the fix; "" when there is none. */
std::string unshipped_runtime(const std::string &plugin);

/* For a runtime DLL that Windows does not ship, what it is and how to do
   without it ("the Visual C++ runtime: build with ... /MT ..."); null for
   any other DLL. */
const char *runtime_dll_fix(const std::string &name);

#endif
