/* long-play: a player's many saves in one process. Each of --saves N
   rounds saves and restores an RP4 file and captures, saves and loads a
   GST file, the plugins' state carried from one round to the next, as a
   round trip insists (every reader gets its section); it stops at the
   first round that fails and says which. The rounds ask for each state
   shape in turn (state_shape.h); after the last, a new career's files
   without a block are restored and loaded. It reports how each kind's
   block grew and the slowest writer call. */
#ifndef TRAILMARK_TOOLS_KIT_LONG_PLAY_H
#define TRAILMARK_TOOLS_KIT_LONG_PLAY_H

#include <string>

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

void long_play(Scenario &s, const Options &options, const std::string &folder);

#endif
