/* The kernel32 calls the plugin makes: the real ones on Windows, the POSIX
   stand-in everywhere else. */
#ifndef TRAILMARK_HOST_WINAPI_H
#define TRAILMARK_HOST_WINAPI_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "posix/kernel32.h"
#endif

#endif
