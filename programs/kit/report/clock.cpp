#include "programs/kit/report/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

long long clock_microseconds() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    /* In two steps, so that a high frequency cannot overflow the product. */
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
