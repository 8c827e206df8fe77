/*
 * Defines the exported manifest record, with its version taken from trailmark_version.h.
 */
#include "engine/manifest.h"
#include "trailmark_version.h"

extern "C" {

j5_manifest j5_manifest_data = J5_MANIFEST("trailmark", "trailmark", TRAILMARK_VERSION,
                                           "Shared per-patch metadata sections in RP4 and GST files");

}
