/*
 * Times one reader call with the performance counter and holds the result until it is taken once.
 */
#include "programs/kit/callbacks/reader_timing.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

LARGE_INTEGER before;
long last_microseconds;
bool timed;

}  // namespace

void reader_timing_begin() {
    timed = false;
    QueryPerformanceCounter(&before);
}

void reader_timing_end() {
    LARGE_INTEGER after, frequency;
    QueryPerformanceCounter(&after);
    QueryPerformanceFrequency(&frequency);
    // Multiplied before dividing to keep the fraction: 25 ticks at 10000000 a second give 2, not
    // 0.
    last_microseconds = (long)((after.QuadPart - before.QuadPart) * 1000000 / frequency.QuadPart);
    timed = true;
}

bool reader_timing_take(long *microseconds) {
    if (!timed) return false;
    timed = false;
    *microseconds = last_microseconds;
    return true;
}
