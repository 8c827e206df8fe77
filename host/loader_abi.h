/* Records and callbacks exchanged with the host loader. The apply context
   and the manifest are public (include/trailmark_loader.h): section plugins
   are loader plugins too. */
#ifndef TRAILMARK_HOST_LOADER_ABI_H
#define TRAILMARK_HOST_LOADER_ABI_H

#include "host/abi.h"
#include "trailmark_loader.h"

J5_BEGIN_C

enum {
    J5_LINK_ABI = 1,   /* j5_link.abi, shared-hook registry, registration, IO table */
    J5_MODULE_INFO_SIZE = 24
};

typedef struct j5_module_info {
    uint32_t size;
    uint32_t state;
    uint32_t more[4];
} j5_module_info;

/* Exports of a loader module. */
typedef int(J5_CDECL *j5_shared_hook_abi_fn)(void);
typedef int(J5_CDECL *j5_register_shared_hook_fn)(const struct j5_def *def);
typedef int(J5_CDECL *j5_get_module_fn)(const char *id, j5_module_info *info);

J5_STATIC_ASSERT(sizeof(j5_module_info) == J5_MODULE_INFO_SIZE, "j5_module_info is six words");

J5_END_C

#endif
