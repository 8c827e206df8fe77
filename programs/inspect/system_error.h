/* A failed platform call in words: the system's own message with its
   number after it, "The system cannot find the file specified (error 2)"
   on Windows, "No such file or directory (errno 2)" on Linux. */
#ifndef TRAILMARK_TOOLS_INSPECT_SYSTEM_ERROR_H
#define TRAILMARK_TOOLS_INSPECT_SYSTEM_ERROR_H

#include <stddef.h>

/* code is what GetLastError reported; a sharing or lock violation (32,
   33) says to close the game. Returns out. */
const char *system_words(unsigned long code, char *out, size_t size);

/* The same for the last error, in a buffer of its own. */
struct LastError {
    LastError();
    char text[300];
};

#endif
