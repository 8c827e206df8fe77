/* The kit stands between a plugin and trailmark's exports, as the loader
   that resolves the plugin's imports may: the plugin's GetProcAddress
   import answers J5RP4_Register and J5GST_RegisterMetadata on
   trailmark.j5p with the kit's own, which register through trailmark's
   real exports with each writer and reader wrapped (writer_timing.h,
   writer_fence.h, reader_fence.h), and
   J5GST_GetMetadataIO with a table that names calls made from a writer or
   reader (io_table_hook.h). Registration, refusals and what trailmark
   stores are trailmark's own. */
#ifndef TRAILMARK_TOOLS_KIT_REGISTRATION_HOOK_H
#define TRAILMARK_TOOLS_KIT_REGISTRATION_HOOK_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "trailmark_sections.h"

/* trailmark's module and its real registration exports. */
void registration_hook_start(HMODULE trailmark, J5RP4_Register_fn rp4, J5GST_RegisterMetadata_fn gst);
/* Points the plugin's GetProcAddress import at the kit's; false when it
   does not import it by name (its writers are then timed as trailmark
   reports them, and its callbacks are not fenced). */
bool registration_hook_plugin(HMODULE plugin);

#endif
