/* The module a crash address lies in, found without the loader lock: a
   crash inside DllMain, or in a thread the loader is starting, holds that
   lock, and the worker's crash report must not wait for it. The modules
   are noted while nothing crashed (crash_modules_note); an address in none
   of them is looked up the ordinary way on a helper thread, given a second. */
#ifndef TRAILMARK_TOOLS_KIT_CRASH_MODULE_H
#define TRAILMARK_TOOLS_KIT_CRASH_MODULE_H

#include <cstdint>

/* Notes every module loaded now (base, size, file name). */
void crash_modules_note();
/* The file name of the module that holds address (no folder), with the
   offset into it; false when no module does, or it could not be told in
   time. An address in the first 64 KiB (a null pointer) is in none. */
bool crash_module_of(uint32_t address, const char **name, uint32_t *offset);

#endif
