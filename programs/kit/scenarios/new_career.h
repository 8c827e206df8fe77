/* A file of each kind as the game writes it for a career without any
   plugin's data (no block), restored and loaded: every reader gets no
   section, and J5_HostCheck is told the plugin's state must now be a
   fresh career's. */
#ifndef TRAILMARK_TOOLS_KIT_NEW_CAREER_H
#define TRAILMARK_TOOLS_KIT_NEW_CAREER_H

#include <string>

#include "programs/kit/report/run_record.h"

/* Writes rp4 and gst without a block, then restores and loads them. */
void new_career(Scenario &scenario, const std::string &rp4, const std::string &gst);

#endif
