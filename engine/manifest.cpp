#include "engine/manifest.h"

extern "C" {

j5_manifest j5_manifest_data = {
    2,
    "trailmark",
    "trailmark",
    "1.1.0",
    89,
    "cc eb fd 90 90 90 90",
    0x1000,
    {0, 0, 0, 0, 0, 0, 0, 0},
    "Shared per-patch metadata sections in RP4 and GST files",
};

}
