/* What each section was registered with, as trailmark accepted it: its
   version string and format number, which reader-fuzz gives the cases it
   makes for a reader-only section (one no save of this build carries). */
#ifndef TRAILMARK_TOOLS_KIT_SECTION_REGISTRY_H
#define TRAILMARK_TOOLS_KIT_SECTION_REGISTRY_H

#include <cstdint>
#include <string>

/* kind "rp4" or "gst"; a registration trailmark accepted. */
void section_registry_add(const char *kind, const char *name, const char *version, uint32_t format);
/* false when no such section was registered. */
bool section_registry_find(const std::string &kind, const std::string &name, std::string *version, uint32_t *format);

#endif
