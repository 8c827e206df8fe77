/* A reader's view is read-only: it is the file's bytes as trailmark holds
   them. In the game an RP4 reader that writes into its view writes into
   trailmark's copy of the file, and a GST reader that writes into its view
   in the probe changes the block that the commit parses again, whose CRC
   then fails: every plugin's GST reader loses its section. The fence
   compares the copy it showed the reader with the view it was made from
   after each call, and a change fails, naming the reader and the bytes. */
#ifndef TRAILMARK_TOOLS_KIT_VIEW_WRITE_H
#define TRAILMARK_TOOLS_KIT_VIEW_WRITE_H

#include "trailmark_sections.h"

struct FenceOwner;

/* After a reader call shown `shown`, the copy of `original`. */
void view_write_check(const section_view *shown, const section_view *original, const FenceOwner &owner);

#endif
