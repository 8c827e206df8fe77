/* Delivery of parsed sections to readers. */
#ifndef TRAILMARK_SECTIONS_DISPATCH_H
#define TRAILMARK_SECTIONS_DISPATCH_H

#include "engine/plugin_state.h"
#include "sections/block.h"

J5_BEGIN_C


/* Calls every reader of the registry once, in registration order. 1 when
   no GST reader returned 0. */
int dispatch(const section_registry *registry, int status, const parsed_section *sections,
             uint32_t count, void *native, void *tail, int commit);

J5_END_C

#endif
