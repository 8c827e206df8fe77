/*
 * Keeps the time of the parent's last progress and lets a second thread compare it with the limit.
 * The parent's calls leave its place, scenario, verdicts and worker in shared variables under one
 * lock, which the thread tries to take before it reports. watchdog_start comes first, as it
 * creates that lock.
 */
#include "programs/kit/workers/parent_watchdog.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "programs/kit/scenarios/watch.h"
#include "programs/kit/report/clock.h"

namespace {

CRITICAL_SECTION lock;
RunRecord *record;
int (*report)(RunRecord &);
DWORD limit_ms;
volatile DWORD last_progress; /* GetTickCount: one word, read whole */
std::string where;
size_t at_scenario;
std::vector<bool> finished;
HANDLE worker;
long long began;

DWORD WINAPI watch_parent(void *) {
    for (;;) {
        Sleep(500);
        // Unsigned subtraction holds across the tick counter's wrap: from 0xFFFFFF00 to 0x100 is
        // 512 ms.
        if (GetTickCount() - last_progress <= limit_ms) continue;
        /* The record is changed in short steps; a parent stalled inside
           one of them is not waited for longer than a few seconds. */
        bool locked = false;
        // 40 tries 50 ms apart, about 2 s; after that the report is made without the lock.
        for (int i = 0; i < 40 && !(locked = TryEnterCriticalSection(&lock)); ++i) Sleep(50);
        if (worker) TerminateProcess(worker, 1);
        std::string seconds = std::to_string(limit_ms / 1000);
        for (size_t i = 0; i < record->scenarios.size(); ++i) {
            // finished may be shorter than the record: an index past its end has no verdict yet.
            if (i < finished.size() && finished[i]) continue;
            Scenario &s = record->scenarios[i];
            if (i == at_scenario)
                fail(s, "trailmark-host itself stalled " + where + ": nothing moved on for " + seconds +
                            " s (--timeout); its watchdog wrote this report");
            else
                fail(s, "not run: trailmark-host stalled " + where + " before it could run this scenario");
        }
        record->microseconds = clock_microseconds() - began;
        report(*record);
        (void)locked;
        // Skips exit handlers and DLL detach calls, which could block on the stalled thread.
        TerminateProcess(GetCurrentProcess(), 1);
    }
}

}  // namespace

void watchdog_start(int timeout_seconds, RunRecord *r, int (*write_report)(RunRecord &)) {
    InitializeCriticalSection(&lock);
    record = r;
    report = write_report;
    limit_ms = (DWORD)(timeout_seconds < 10 ? 10 : timeout_seconds) * 1000;
    // Set before the thread starts, or its first check would measure from 0.
    last_progress = GetTickCount();
    began = clock_microseconds();
    where = "before its first worker";
    HANDLE thread = CreateThread(nullptr, 0, watch_parent, nullptr, 0, nullptr);
    if (thread) CloseHandle(thread);
}

void watchdog_at(const char *now) {
    EnterCriticalSection(&lock);
    where = now;
    last_progress = GetTickCount();
    LeaveCriticalSection(&lock);
}

void watchdog_scenario(size_t scenario) {
    EnterCriticalSection(&lock);
    at_scenario = scenario;
    last_progress = GetTickCount();
    LeaveCriticalSection(&lock);
}

void watchdog_beat() { last_progress = GetTickCount(); }

void watchdog_finished(size_t scenario) {
    EnterCriticalSection(&lock);
    if (finished.size() <= scenario) finished.resize(scenario + 1);
    finished[scenario] = true;
    LeaveCriticalSection(&lock);
}

void watchdog_worker(void *process) {
    EnterCriticalSection(&lock);
    worker = (HANDLE)process;
    LeaveCriticalSection(&lock);
}

// A critical section's owner can enter it again, so the parent may call watchdog_finished while
// holding it; each entry needs its own leave.
void watchdog_lock() { EnterCriticalSection(&lock); }
void watchdog_unlock() { LeaveCriticalSection(&lock); }
