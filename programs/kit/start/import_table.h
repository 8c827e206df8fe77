/* A loaded module's import address table, as the loader that filled it may
   change it: the kit points a module's imports at functions of its own
   (trailmark's heap calls during reader-fuzz, a plugin's GetProcAddress). */
#ifndef TRAILMARK_TOOLS_KIT_IMPORT_TABLE_H
#define TRAILMARK_TOOLS_KIT_IMPORT_TABLE_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

/* The slot of kernel32's `name` in module's import address table, or null
   when the module does not import it by name. */
void **import_slot(HMODULE module, const char *name);
/* Points the slot at `to`; false when its page cannot be made writable. */
bool redirect_import(void **slot, void *to);

#endif
