/* Files that hold another plugin's sections and none of this run's: a
   player's file saved beside a plugin this player does not have, or
   before this plugin was installed. Every reader must take it as its
   section absent; a GST reader that refuses it in the probe makes the
   game refuse the whole file. */
#ifndef TRAILMARK_TOOLS_KIT_OTHER_PLUGINS_H
#define TRAILMARK_TOOLS_KIT_OTHER_PLUGINS_H

#include <string>

#include "programs/kit/report/run_record.h"

#define OTHER_PLUGIN_RP4 "other-plugin.rp4"
#define OTHER_PLUGIN_GST "other-plugin.gst"

/* Saves an RP4 and a GST file whose valid block holds only a section of
   another plugin into folder, restores and loads them. */
void other_plugins_files(Scenario &s, const std::string &folder);

#endif
