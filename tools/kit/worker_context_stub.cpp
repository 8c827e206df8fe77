/* Stand-in for the worker's running_callback until it is merged: keeps
   the text and, should the process crash, prints it before it ends with
   status 1. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string running;

LONG WINAPI on_crash(EXCEPTION_POINTERS *info) {
    std::fprintf(stderr, "trailmark-host: exception 0x%08lX at %p while running %s\n",
                 (unsigned long)info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress,
                 running.empty() ? "no callback" : running.c_str());
    std::fflush(stderr);
    ExitProcess(1);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void running_callback(const std::string &what) {
    static bool installed = false;
    if (!installed) SetUnhandledExceptionFilter(on_crash), installed = true;
    running = what;
}
