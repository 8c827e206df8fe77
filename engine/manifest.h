#ifndef TRAILMARK_ENGINE_MANIFEST_H
#define TRAILMARK_ENGINE_MANIFEST_H

#include "host/abi.h"
#include "trailmark_loader.h"

J5_BEGIN_C

/* Read by the loader only; the layout is public (include/trailmark_loader.h). */
J5_EXPORT extern j5_manifest j5_manifest_data;

J5_END_C

#endif
