/* Every kernel32 call this Windows program makes, observed: the program's
   own import slots for kernel32 are pointed at small stubs that run an
   action, then jump to the real function. The Windows counterpart of
   platform_calls.h. GetLastError and SetLastError are left alone, so an
   action never stands between a failure and its error code. */
#ifndef TRAILMARK_TESTS_TOOLS_KERNEL32_CALLS_H
#define TRAILMARK_TESTS_TOOLS_KERNEL32_CALLS_H

#include <functional>

/* Points the import slots at the stubs; false (with a line on stdout) when
   that cannot be done. */
bool observe_kernel32_calls();

/* Runs `act` at the start of every kernel32 call (null: none); never again
   while `act` itself runs. The last error is kept across it. */
void on_kernel32_call(std::function<void()> act);

#endif
