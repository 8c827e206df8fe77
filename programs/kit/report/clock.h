/* The times in the report: a monotonic clock with sub-millisecond steps.
   The tick count moves in steps of up to 16 ms, which made quick
   scenarios read 0.000 s. */
#ifndef TRAILMARK_TOOLS_KIT_CLOCK_H
#define TRAILMARK_TOOLS_KIT_CLOCK_H

long long clock_microseconds();

#endif
