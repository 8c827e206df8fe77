/*
 * Runs the plugins' start and then each requested step on a second thread, while the main thread
 * waits for that thread to end or for a crash. Progress goes out through the stream as it happens:
 * S and E records bracket each step, X carries a failed start and Q follows the last step. On a
 * crash the filter only copies the exception record and signals; the main thread, whose stack is
 * intact, reports it and ends the process.
 */
#include "tools/kit/workers/worker_main.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tools/kit/workers/callback_tracker.h"
#include "tools/kit/scenarios/host_check.h"
#include "tools/kit/scenarios/scenarios.h"
#include "tools/kit/start/start_game.h"
#include "tools/kit/scenarios/watch.h"
#include "tools/kit/workers/worker_context.h"
#include "tools/kit/workers/worker_stream.h"

namespace {

const Options *options;
std::string trailmark_folder;

/* Set by the exception filter, read by the main thread. */
HANDLE crashed;
volatile LONG crashes;
EXCEPTION_RECORD crash;

/* Kept tiny: it may run on the last page of an overflowed stack. */
LONG WINAPI on_unhandled(EXCEPTION_POINTERS *pointers) {
    // Only the first crash is kept, so a second crashing thread cannot overwrite the record while
    // the main thread reads it.
    if (InterlockedIncrement(&crashes) == 1) {
        crash = *pointers->ExceptionRecord;
        SetEvent(crashed);
    }
    // Parks the crashed thread, since returning would let the process end before the report is
    // sent.
    Sleep(INFINITE);
    return EXCEPTION_CONTINUE_SEARCH;
}

void report_crash() {
    uint32_t address = (uint32_t)(uintptr_t)crash.ExceptionAddress;
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (const char *)crash.ExceptionAddress, &module))
        GetModuleFileNameA(module, path, sizeof path);
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') name = c + 1;
    // A crash at 0x10001234 in a module loaded at 0x10000000 gives offset 0x1234; outside any
    // module the full address is sent.
    uint32_t offset = module ? address - (uint32_t)(uintptr_t)module : address;
    stream_crash(crash.ExceptionCode, address, module ? name : "", offset);
}

DWORD WINAPI run(void *) {
    RunRecord record;
    stream_follow(&record, nullptr);
    running_callback("start-up: the plugins' DllMain and J5_Apply");
    int status = start_game(trailmark_folder, options->plugins, &record);
    stream_flush();
    if (status != 0) {
        stream_fields({"X", record.start_error});
        return (DWORD)status;
    }
    running_callback("");
    host_check_find(options->plugins);
    for (const std::string &step : options->run) {
        Scenario s;
        s.name = step;
        stream_fields({"S", step});
        stream_follow(&record, &s);
        // Start-up failures are repeated in each step, so no scenario passes with a plugin that
        // failed to start.
        for (const std::string &why : record.startup_failures) fail(s, why);
        watch_scenario(&s);
        track_scenario(&s);
        if (!run_step(step, *options, trailmark_folder, options->dir, s)) fail(s, "no such step " + step);
        // The scenario is local to this loop pass, so everything pointing at it is detached before
        // it is destroyed.
        track_scenario(nullptr);
        watch_scenario(nullptr);
        stream_follow(&record, nullptr);
        stream_fields({"E", step});
    }
    stream_fields({"Q"});
    return 0;
}

}  // namespace

int worker_main(const Options &o, const std::string &trailmark_dir) {
    options = &o;
    trailmark_folder = trailmark_dir;
    stream_open((uintptr_t)std::strtoul(o.worker.c_str(), nullptr, 10));
    /* No error boxes and no debugger: the parent reports. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // The event must exist before the filter that signals it is installed.
    crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetUnhandledExceptionFilter(on_unhandled);
    HANDLE thread = CreateThread(nullptr, 0, run, nullptr, 0, nullptr);
    if (thread == nullptr) return EXIT_USAGE;
    HANDLE both[2] = {thread, crashed};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        report_crash();
        // TerminateProcess does not flush C streams, so buffered output would be lost without
        // this.
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), crash.ExceptionCode);
    }
    DWORD status = 0;
    GetExitCodeThread(thread, &status);
    return (int)status;
}
