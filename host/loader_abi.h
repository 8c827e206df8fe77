/* Records and callbacks exchanged with the host loader. */
#ifndef TRAILMARK_HOST_LOADER_ABI_H
#define TRAILMARK_HOST_LOADER_ABI_H

#include "host/abi.h"

J5_BEGIN_C

enum {
    J5_APPLY_ABI = 2,  /* j5_apply_ctx.abi */
    J5_LINK_ABI = 1,   /* j5_link.abi, shared-hook registry, registration, IO table */
    J5_MODULE_INFO_SIZE = 24
};

struct j5_def;

typedef int(J5_CDECL *j5_write_fn)(uint32_t rva, const void *bytes, uint32_t len, const char *name);
typedef void(J5_CDECL *j5_log_fn)(const char *fmt, ...);

typedef struct j5_apply_ctx {
    uint32_t abi;
    uintptr_t base;
    uintptr_t pool;
    j5_write_fn write;
    j5_log_fn log;
} j5_apply_ctx;

typedef struct j5_module_info {
    uint32_t size;
    uint32_t state;
    uint32_t more[4];
} j5_module_info;

/* Exports of a loader module. */
typedef int(J5_CDECL *j5_shared_hook_abi_fn)(void);
typedef int(J5_CDECL *j5_register_shared_hook_fn)(const struct j5_def *def);
typedef int(J5_CDECL *j5_get_module_fn)(const char *id, j5_module_info *info);

#if J5_LAYOUT32
J5_STATIC_ASSERT(sizeof(j5_apply_ctx) == 20, "j5_apply_ctx is five words");
#endif
J5_STATIC_ASSERT(sizeof(j5_module_info) == J5_MODULE_INFO_SIZE, "j5_module_info is six words");

J5_END_C

#endif
