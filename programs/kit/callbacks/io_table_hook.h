/* The GST IO table as a plugin gets it from trailmark-host: trailmark's
   own, with capture() and load() first checking that no writer or reader
   is running. trailmark ignores a capture and refuses a load made from a
   writer or a reader (the guide: never make the game save or load from
   one), so such a call fails the scenario, naming the callback. */
#ifndef TRAILMARK_TOOLS_KIT_IO_TABLE_HOOK_H
#define TRAILMARK_TOOLS_KIT_IO_TABLE_HOOK_H

#include "trailmark_sections.h"

/* What the plugin's J5GST_GetMetadataIO answers: the kit's table in place
   of trailmark's (null stays null). */
const gst_io_table *io_table_for_plugin(const gst_io_table *trailmark_table);

#endif
