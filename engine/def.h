/* Patch records: one per change the plugin makes to host code. The loader
   and a shared-hook registry read them, so the record, its kinds and the
   link record are public (include/trailmark_loader.h). */
#ifndef TRAILMARK_ENGINE_DEF_H
#define TRAILMARK_ENGINE_DEF_H

#include "host/abi.h"
#include "trailmark_loader.h"

J5_BEGIN_C

/* A rel32 record's bytes are built in a buffer of this size. */
enum { J5_PATCH_MAX = 64, J5_REL32_LEN = 5 };

J5_END_C

#endif
