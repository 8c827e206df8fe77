#include "programs/kit/workers/worker_main.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "programs/kit/fences/fence_fault.h"
#include "programs/kit/fuzz/case_keeper.h"
#include "programs/kit/report/clock.h"
#include "programs/kit/workers/callback_tracker.h"
#include "programs/kit/workers/crash_module.h"
#include "programs/kit/workers/game_exit.h"
#include "programs/kit/scenarios/host_check.h"
#include "programs/kit/scenarios/other_threads.h"
#include "programs/kit/scenarios/scenarios.h"
#include "programs/kit/start/start_game.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_context.h"
#include "programs/kit/workers/worker_stream.h"

namespace {

const Options *options;
std::string trailmark_folder;

/* Set by the exception filter, read by the main thread. */
HANDLE crashed;
volatile LONG crashes;
EXCEPTION_RECORD crash;
CONTEXT crash_context;
uint32_t crash_stack_top; /* esp at the fault */

/* Kept tiny: it may run on the last page of an overflowed stack. */
LONG WINAPI on_unhandled(EXCEPTION_POINTERS *pointers) {
    if (InterlockedIncrement(&crashes) == 1) {
        crash = *pointers->ExceptionRecord;
        crash_context = *pointers->ContextRecord;
        crash_stack_top = pointers->ContextRecord->Esp;
        SetEvent(crashed);
    }
    Sleep(INFINITE);
    return EXCEPTION_CONTINUE_SEARCH;
}

/* Wine loads a plugin that imports a function its DLL does not export, and
   raises this exception, with the DLL's and the function's names, when it
   is called ("DLL!FUNCTION"); "" for any other exception. */
const char *wine_stub_import() {
    const DWORD WINE_STUB = 0x80000100;
    static char text[160];
    if (crash.ExceptionCode != WINE_STUB || crash.NumberParameters < 2) return "";
    const char *parts[2] = {(const char *)crash.ExceptionInformation[0], (const char *)crash.ExceptionInformation[1]};
    size_t n = 0;
    for (int i = 0; i < 2; ++i) {
        if (i) text[n++] = '!';
        /* The function may be named by ordinal: a number, not a pointer. */
        if ((uintptr_t)parts[i] < 0x10000 || IsBadStringPtrA(parts[i], 64)) return "";
        for (const char *c = parts[i]; *c && n < sizeof text - 2; ++c) text[n++] = *c;
    }
    text[n] = 0;
    return text;
}

/* A call to a null address leaves its return address on top of the stack,
   right after a call instruction; a return into one (a callback of
   another calling convention unbalancing the stack) does not. Names the
   module that made the call, or "". */
const char *null_caller() {
    static char text[160];
    uint32_t back = 0;
    uint8_t code[6];
    const char *name = "";
    uint32_t offset = 0;
    if ((uintptr_t)crash.ExceptionAddress >= 0x10000 ||
        !ReadProcessMemory(GetCurrentProcess(), (const void *)(uintptr_t)crash_stack_top, &back, 4, nullptr) ||
        !ReadProcessMemory(GetCurrentProcess(), (const void *)(uintptr_t)(back - 6), code, 6, nullptr))
        return "";
    bool after_call = code[1] == 0xE8 ||                                    /* call rel32 */
                      (code[4] == 0xFF && ((code[5] & 0xF8) == 0xD0 || (code[5] & 0xF8) == 0x10)) || /* reg, [reg] */
                      (code[3] == 0xFF && (code[4] & 0xF8) == 0x50) ||      /* call [reg+disp8] */
                      (code[0] == 0xFF && (code[1] == 0x15 || (code[1] & 0xF8) == 0x90)); /* call [abs], [reg+disp32] */
    if (!after_call || !crash_module_of(back, &name, &offset)) return "";
    size_t n = 0;
    for (const char *c = name; *c && n < sizeof text - 12; ++c) text[n++] = *c;
    text[n++] = '+';
    text[n++] = '0';
    text[n++] = 'x';
    for (int i = 0; i < 8; ++i) text[n++] = "0123456789abcdef"[(offset >> (28 - 4 * i)) & 15];
    text[n] = 0;
    return text;
}

/* Takes no lock the crashed thread may hold: not the loader's
   (crash_module.h), not the C runtime's streams (no stdio here). */
void report_crash() {
    uint32_t address = (uint32_t)(uintptr_t)crash.ExceptionAddress;
    const char *name = "";
    uint32_t offset = address;
    if (!crash_module_of(address, &name, &offset)) name = "", offset = address;
    stream_crash(crash.ExceptionCode, address, name, offset, wine_stub_import(), null_caller(),
                 fence_fault_text(crash, crash_context));
}

/* How far the worker's stdout and stderr (one file) have been written. */
std::string output_offset() {
    LARGE_INTEGER zero{}, at{};
    return SetFilePointerEx(GetStdHandle(STD_OUTPUT_HANDLE), zero, &at, FILE_CURRENT) ? std::to_string(at.QuadPart) : "0";
}

/* A step's start (S) or end (E): where its output had reached, and when. */
void mark_step(const char *tag, const std::string &step) {
    stream_fields({tag, step, output_offset(), std::to_string(clock_microseconds())});
}

DWORD WINAPI run(void *) {
    game_thread_is_this();
    RunRecord record;
    stream_follow(&record, nullptr);
    running_callback("start-up: the plugins' DllMain and J5_Apply");
    int status = start_game(trailmark_folder, options->plugins, &record);
    crash_modules_note();
    stream_flush();
    if (status != 0) {
        stream_fields({"X", record.start_error});
        return (DWORD)status;
    }
    running_callback("");
    host_check_find(options->plugins, options->then);
    uint32_t not_kept = 0;
    for (const std::string &step : options->run) {
        Scenario s;
        s.name = step;
        mark_step("S", step);
        stream_follow(&record, &s);
        for (const std::string &why : record.startup_failures) fail(s, why);
        watch_scenario(&s);
        track_scenario(&s);
        if (!run_step(step, *options, trailmark_folder, options->dir, s)) fail(s, "no such step " + step);
        drain_queued_calls();
        if (calls_not_kept() > not_kept) {
            s.log.push_back("trailmark-host: " + std::to_string(calls_not_kept() - not_kept) +
                            " call(s) from a plugin's own threads not recorded: more than 1000 waited at once");
            not_kept = calls_not_kept();
        }
        track_scenario(nullptr);
        watch_scenario(nullptr);
        stream_follow(&record, nullptr);
        mark_step("E", step);
    }
    Scenario exit_step;
    exit_step.name = "exit";
    mark_step("S", exit_step.name);
    stream_follow(&record, &exit_step);
    exit_game(exit_step);
    stream_follow(&record, nullptr);
    mark_step("E", exit_step.name);
    /* From here on only the process's own end runs: a plugin that stayed
       loaded gets its DLL_PROCESS_DETACH there. */
    running_callback("the worker's end, after the exit (ExitProcess)");
    stream_fields({"Q"});
    return 0;
}

}  // namespace

int worker_main(const Options &o, const std::string &trailmark_dir) {
    options = &o;
    trailmark_folder = trailmark_dir;
    stream_open((uintptr_t)std::strtoul(o.worker.c_str(), nullptr, 10));
    /* A process a plugin starts does not inherit the output file: it would
       keep the file, and so the folder, from being removed. */
    SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), HANDLE_FLAG_INHERIT, 0);
    /* No error boxes and no debugger: the parent reports. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    /* Unbuffered, so that a crash, which flushes nothing, loses nothing the
       plugins printed. */
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    crash_modules_note();
    crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetUnhandledExceptionFilter(on_unhandled);
    HANDLE thread = CreateThread(nullptr, 0, run, nullptr, 0, nullptr);
    if (thread == nullptr) return EXIT_USAGE;
    HANDLE both[2] = {thread, crashed};
    /* A reader-fuzz case still running at half the time-out (at most a
       second) may be a hang: its file is written for --replay before the
       parent ends the worker. */
    DWORD slow_case_ms = o.timeout * 500u < 1000u ? o.timeout * 500u : 1000u;
    DWORD woke;
    while ((woke = WaitForMultipleObjects(2, both, FALSE, 200)) == WAIT_TIMEOUT) keeper_write_if_running(slow_case_ms);
    if (woke == WAIT_OBJECT_0 + 1) {
        report_crash();
        keeper_write_if_running(0);
        TerminateProcess(GetCurrentProcess(), crash.ExceptionCode);
    }
    DWORD status = 0;
    GetExitCodeThread(thread, &status);
    return (int)status;
}
