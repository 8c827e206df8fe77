#include "engine/manifest.h"
#include "trailmark_version.h"

extern "C" {

j5_manifest j5_manifest_data = {
    2,
    "trailmark",
    "trailmark",
    TRAILMARK_VERSION,
    89,
    "cc eb fd 90 90 90 90",
    0x1000,
    {0, 0, 0, 0, 0, 0, 0, 0},
    "Shared per-patch metadata sections in RP4 and GST files",
};

}
