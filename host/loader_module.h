#ifndef TRAILMARK_HOST_LOADER_MODULE_H
#define TRAILMARK_HOST_LOADER_MODULE_H

#include "host/winapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loader modules that may offer the shared-hook registry and the module
   query, in the order they are consulted. */
enum { J5_LOADER_MODULE_COUNT = 5 };
extern const char *const j5_loader_module_names[J5_LOADER_MODULE_COUNT];

/* An already loaded loader module: the one beside the host executable, else
   any loaded module of that name. Never loads one. */
HMODULE j5_loader_module(const char *name);

#ifdef __cplusplus
}
#endif

#endif
