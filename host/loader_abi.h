/* Records and callbacks exchanged with the host loader. All of them are
   public (include/trailmark_loader.h): section plugins are loader plugins
   too, and a loader's registry and module query take the same records. */
#ifndef TRAILMARK_HOST_LOADER_ABI_H
#define TRAILMARK_HOST_LOADER_ABI_H

#include "host/abi.h"
#include "trailmark_loader.h"

#endif
