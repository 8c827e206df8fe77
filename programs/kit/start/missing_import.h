/* Naming the DLL a plugin needs that is not there, when the plugin does not
   load: a C++ plugin built without a static runtime needs
   libgcc_s_dw2-1.dll and libstdc++-6.dll, and the game on a player's
   machine fails the same way. */
#ifndef TRAILMARK_TOOLS_KIT_MISSING_IMPORT_H
#define TRAILMARK_TOOLS_KIT_MISSING_IMPORT_H

#include <string>

/* The first DLL the plugin imports, itself or through a DLL it imports,
   that is neither loaded nor found where the loader looks (beside the
   program, the system folders, the current folder, PATH): "it needs
   NAME[ (through OTHER.dll)], which is not there" and what to do about
   it; "" when every one is found. */
std::string missing_import(const std::string &plugin);

#endif
