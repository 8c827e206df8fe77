/* The game's saves, restores and loads as the scenarios run them: each
   save asks the plugins' J5_HostCheck for sample state first, and shows
   the file and its warnings; each restore or load checks what the readers
   got against what was saved, then runs J5_HostCheck. */
#ifndef TRAILMARK_TOOLS_KIT_ROUND_TRIP_H
#define TRAILMARK_TOOLS_KIT_ROUND_TRIP_H

#include <cstdint>
#include <set>
#include <string>

#include "programs/kit/report/run_record.h"

using Names = std::set<std::string>;

/* An RP4 save (close: the game's file to close at the end, 0 the career
   file; the defer words as the game sets them); the sections its block holds. */
Names save_rp4(Scenario &s, const std::string &path, int close, uint32_t defer_a, uint32_t defer_b);
/* A GST capture and save; *native is the file's native size. */
Names save_gst(Scenario &s, const std::string &path, uint32_t *native);
/* A restore: the readers of sections in saved get present_status, the
   others other_status. */
void restore_rp4(Scenario &s, const std::string &path, const Names &saved, int present_status, int other_status);
/* A GST load, which must tell the game told_expected bytes; with_block:
   the file has a block even where saved is empty (another plugin's), so
   the readers are called in the probe. */
void load_gst(Scenario &s, const std::string &path, uint32_t native, const Names &saved, int32_t told_expected,
              bool with_block = false);

#endif
