/* Patch records: one per change the plugin makes to host code. The loader
   and a shared-hook registry read them, so the layout is fixed. */
#ifndef TRAILMARK_ENGINE_DEF_H
#define TRAILMARK_ENGINE_DEF_H

#include "host/abi.h"

J5_BEGIN_C

enum j5_def_kind {
    DEF_CALL = 1,
    DEF_JMP = 2,
    DEF_BYTES = 3,
    DEF_SKIP = 4,
    DEF_POOL_CALL = 5,
    DEF_POOL_JMP = 6,
    DEF_HOOK_CALL = 7,
    DEF_HOOK_ENTRY = 8
};

/* Continuation of a hooked site, owned by the plugin, filled by whoever
   installs the hook. */
typedef struct j5_link {
    uint32_t abi;
    uintptr_t next;
    uint32_t spare;
    uint32_t reserved;
} j5_link;

typedef struct j5_def {
    uint32_t kind;
    uint32_t rva;
    uint32_t len;
    const char *expect;
    /* Kinds 1, 2, 7, 8: absolute address reached from the site.
       Kinds 5, 6: byte offset into the loader's pool. */
    const void *target;
    union {
        const uint8_t *bytes; /* kind 3 */
        j5_link *link;        /* kinds 7, 8 */
    };
    uint32_t reserved;
    const char *name;
} j5_def;

#if J5_LAYOUT32
J5_STATIC_ASSERT(sizeof(j5_def) == 32, "j5_def is eight words");
J5_STATIC_ASSERT(offsetof(j5_def, name) == 28, "j5_def.name at 28");
J5_STATIC_ASSERT(sizeof(j5_link) == 16, "j5_link is four words");
#endif

/* A rel32 record's bytes are built in a buffer of this size. */
enum { J5_PATCH_MAX = 64, J5_REL32_LEN = 5 };

J5_END_C

#endif
