/* Names of the Windows exception codes a plugin can die of, for the
   worker's crash report and the parent's view of an exit status (a process
   killed by an unhandled exception exits with its code). */
#ifndef TRAILMARK_TOOLS_KIT_EXCEPTION_NAMES_H
#define TRAILMARK_TOOLS_KIT_EXCEPTION_NAMES_H

#include <cstdint>

/* "access violation", "stack overflow", ...; null for a code that is no
   exception of this list. */
const char *exception_name(uint32_t code);

#endif
