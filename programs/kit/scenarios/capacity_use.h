/* Each section's largest write in a scenario against its capacity: the
   capacity is what trailmark reserves of the file kind's 1 MiB block for
   every save, whatever the writer returns, so one far above what the
   writer ever needs takes budget that other plugins' sections then lack. */
#ifndef TRAILMARK_TOOLS_KIT_CAPACITY_USE_H
#define TRAILMARK_TOOLS_KIT_CAPACITY_USE_H

#include <cstdint>
#include <string>
#include <vector>

#include "programs/kit/report/run_record.h"

/* "Far above": at least this many times the largest write, and at least
   this many bytes more. */
const uint32_t CAPACITY_FAR_FACTOR = 8, CAPACITY_FAR_BYTES = 64 * 1024;

/* One line of the scenario's writes, section by section ("" when no
   writer ran), and a warning for each capacity far above its largest
   write. */
std::string capacity_use(const Scenario &s, std::vector<std::string> *warnings);

#endif
