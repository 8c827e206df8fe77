/* What the game's loader reads from a loaded plugin before it calls its
   J5_Apply: the manifest (j5_manifest_data), the patch table (j5_def_table)
   and its length (j5_def_count). Read in memory, as the loader reads them,
   and only where that memory can be read: a malformed export is named,
   never followed into a crash. */
#ifndef TRAILMARK_TOOLS_KIT_PLUGIN_EXPORTS_H
#define TRAILMARK_TOOLS_KIT_PLUGIN_EXPORTS_H

#include <cstdint>
#include <string>

struct PluginData {
    std::string id;       /* the manifest's id */
    uint32_t patches = 0; /* j5_def_count: patch records the loader would apply */
};

/* "" when the module (an HMODULE) exports all three, well formed, with
   *data filled in; otherwise what is wrong, naming the export. */
std::string read_plugin_data(void *module, PluginData *data);

#endif
