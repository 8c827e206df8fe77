#ifndef TRAILMARK_ENGINE_MANIFEST_H
#define TRAILMARK_ENGINE_MANIFEST_H

#include "host/abi.h"

J5_BEGIN_C

/* Read by the loader only. Unnamed words carry values whose meaning is the
   loader's. */
typedef struct j5_manifest {
    uint32_t word0;
    const char *id;
    const char *name;
    const char *version;
    uint32_t word4;
    const char *word5;
    uint32_t word6;
    uint32_t words7_14[8];
    const char *description;
} j5_manifest;

#if J5_LAYOUT32
J5_STATIC_ASSERT(sizeof(j5_manifest) == 64, "the manifest is sixteen words");
#endif

J5_EXPORT extern j5_manifest j5_manifest_data;

J5_END_C

#endif
