#include "programs/kit/workers/run_workers.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "programs/kit/workers/exception_names.h"
#include "programs/kit/report/files.h"
#include "programs/kit/workers/line_fields.h"
#include "programs/kit/workers/parent_watchdog.h"
#include "programs/kit/scenarios/scenarios.h"
#include "programs/kit/start/upgrade_process.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_process.h"
#include "programs/kit/report/clock.h"
#include "programs/kit/report/report_budget.h"

namespace {

struct PlannedStep {
    std::string step;
    size_t scenario; /* index in record->scenarios */
    bool last;       /* the scenario's verdict is in when it ends */
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

/* Gathers one worker's records into the run record. */
struct Gatherer : RecordSink {
    RunRecord *run;
    const std::vector<PlannedStep> &steps;
    bool keeps_startup;   /* the first worker: its start-up is the run's */
    bool startup_to_step; /* another build's start-up: into the first step's log */
    Scenario *step = nullptr;
    size_t started = 0, ended = 0; /* steps begun and ended */
    std::string running, start_error, crash;
    std::vector<std::string> startup_log;
    bool quit = false;
    long long step_began = 0;

    ReportBudget &budget;

    Gatherer(RunRecord *r, const std::vector<PlannedStep> &s, bool keeps, bool to_step, ReportBudget &b)
        : run(r), steps(s), keeps_startup(keeps), startup_to_step(to_step), budget(b) {}

    Scenario &scenario(size_t i) { return run->scenarios[steps[i].scenario]; }

    void record(const std::vector<std::string> &f) override {
        const std::string &tag = f[0];
        if (tag == "R" && f.size() == 2) running = f[1];
        if (tag == "X" && f.size() == 2) start_error = f[1];
        if (tag == "Q") quit = true;
        if (tag == "C" && f.size() >= 5) crash_of(f);
        /* Timed by the worker's clock, which is the parent's: its records
           may come in one batch. */
        if (tag == "S" && f.size() == 4 && started < steps.size()) {
            watchdog_scenario(steps[started].scenario);
            step = &scenario(started++);
            step_began = std::strtoll(f[3].c_str(), nullptr, 10);
            if (startup_to_step)
                for (const std::string &line : startup_log) step->log.push_back(line);
            startup_log.clear();
        }
        if (tag == "E" && f.size() == 4 && step) {
            note_cut();
            step->microseconds += std::strtoll(f[3].c_str(), nullptr, 10) - step_began;
            step = nullptr;
            if (steps[ended].last) watchdog_finished(steps[ended].scenario);
            ++ended;
        }
        if (tag == "G" && f.size() == 6) registration(f);
        if (tag == "O" && f.size() == 2) printed(f[1]);
        if ((tag == "L" || tag == "F") && f.size() == 2) {
            if (step) {
                kept(tag == "L" ? step->log : step->failures, f[1], tag == "F");
            } else if (tag == "L") {
                kept(keeps_startup ? run->startup_log : startup_log, f[1], false);
            } else if (keeps_startup) {
                kept(run->startup_failures, f[1], true);
            }
        }
        /* A warning, kept apart from the log's budget, as many as a report keeps. */
        if (tag == "N" && f.size() == 2 && step) {
            if (step->warnings.size() < WARNINGS_KEPT)
                step->warnings.push_back(f[1].substr(0, ReportBudget::MOST_MESSAGE));
            else
                ++step->warnings_not_kept;
        }
        if (tag == "D" && f.size() == 13 && step) step->deliveries.push_back(delivery(f));
        if (tag == "W" && f.size() == 7 && step) {
            WriterCall w;
            w.kind = f[1], w.section = f[2];
            w.capacity = (uint32_t)std::strtoul(f[3].c_str(), nullptr, 10);
            w.written = (uint32_t)std::strtoul(f[4].c_str(), nullptr, 10);
            w.microseconds = std::strtol(f[5].c_str(), nullptr, 10);
            w.first_in_save = f[6] == "1";
            step->writes.push_back(w);
        }
    }

    void kept(std::vector<std::string> &into, const std::string &line, bool failure) { budget.keep(into, line, failure); }
    void note_cut() {
        std::string note = budget.cut_note();
        if (!note.empty()) (step ? step->log : run->startup_log).push_back(note);
    }

    /* What the worker printed (a plugin's printf) with the step it printed it in. */
    void printed(const std::string &text) {
        for (const std::string &line : lines_of(text)) {
            if (step)
                kept(step->log, "worker output: " + line, false);
            else if (keeps_startup)
                kept(run->startup_log, "worker output: " + line, false);
        }
    }

    void registration(const std::vector<std::string> &f) {
        Registration g;
        g.kind = f[1], g.section = f[2], g.registered = f[3] == "1", g.reason = f[4];
        g.code = (uint32_t)std::strtoul(f[5].c_str(), nullptr, 10);
        if (step == nullptr && !keeps_startup) {
            startup_log.push_back("trailmark-host: " + g.kind + " section \"" + g.section + "\" " +
                                  (g.registered ? "registered" : "refused: " + g.reason));
            return;
        }
        run->registrations.push_back(g);
    }

    static Delivery delivery(const std::vector<std::string> &v) {
        Delivery d;
        d.kind = v[1], d.section = v[2], d.phase = v[3];
        d.status = std::atoi(v[4].c_str());
        d.has_view = v[5] == "1";
        d.version = v[6];
        d.format = (uint32_t)std::strtoul(v[7].c_str(), nullptr, 10);
        d.length = (uint32_t)std::strtoul(v[8].c_str(), nullptr, 10);
        d.head = unhex(v[9]);
        d.has_returned = v[10] == "1";
        d.returned = std::atoi(v[11].c_str());
        d.microseconds = std::strtol(v[12].c_str(), nullptr, 10);
        return d;
    }

    /* "access violation at laps.dll+0x190f" */
    void crash_of(const std::vector<std::string> &f) {
        uint32_t code = (uint32_t)std::strtoul(f[1].c_str(), nullptr, 16);
        const char *name = exception_name(code);
        bool at_fence = f.size() >= 8 && !f[7].empty();
        /* Wine on an emulated CPU raises an access to a no-access page as
           an illegal instruction; the fence says what was touched. */
        bool emulated = at_fence && code == 0xC000001Du;
        if (emulated) name = "access violation";
        char text[320];
        if (f.size() >= 6 && !f[5].empty()) { /* "DLL!FUNCTION" */
            size_t bang = f[5].find('!');
            crash = "called " + f[5].substr(bang + 1) + ", which " + f[5].substr(0, bang) +
                    " does not export (Wine's stub, exception 0x80000100): Wine loads a plugin without it, "
                    "Windows does not load such a plugin at all (error 127)";
            return;
        }
        std::string null_call;
        if (std::strtoul(f[2].c_str(), nullptr, 16) < 0x10000)
            null_call = f.size() >= 7 && !f[6].empty() ? " (a call through a null pointer, made at " + f[6] + ")"
                                                       : " (a call through a null pointer)";
        if (f[3].empty())
            std::snprintf(text, sizeof text, "%s (exception 0x%08lx) at %s, in no module%s", name ? name : "exception",
                          (unsigned long)code, f[2].c_str(), null_call.c_str());
        else
            std::snprintf(text, sizeof text, "%s (exception 0x%08lx) at %s+0x%lx", name ? name : "exception",
                          (unsigned long)code, f[3].c_str(), std::strtoul(f[4].c_str(), nullptr, 16));
        crash = at_fence ? f[7] + ": " + text : text; /* an access at a fence, in words */
        if (emulated)
            crash += " (raised as illegal instruction 0xc000001d: Wine on an emulated CPU, such as qemu, reports an "
                     "access to a no-access page so)";
    }
};

/* Why a worker ended before its steps did. */
std::string death(const Gatherer &g, const WorkerEnd &end, int timeout) {
    std::string what = g.running.empty() ? "the worker" : g.running;
    if (!end.started) return end.error;
    /* A crash reported before the time-out ran out is what happened. */
    if (!g.crash.empty()) return what + ": " + g.crash;
    if (end.timed_out)
        return what + ": did not return within " + std::to_string(timeout) + " s (--timeout); the worker was ended";
    char text[160];
    const char *name = exception_name((uint32_t)end.exit_status);
    /* MinGW's C++ runtime ends the process through abort(), status 3, when an
       exception leaves a callback: the unwinder cannot cross the C frames
       of trailmark and the game. libstdc++ names the exception on stderr. */
    const std::string terminated = "terminate called after throwing an instance of ";
    size_t thrown = end.output.find(terminated);
    if (end.exit_status == 3 && thrown != std::string::npos) {
        size_t from = thrown + terminated.size();
        return what + ": a C++ exception escaped (" + end.output.substr(from, end.output.find_first_of("\r\n", from) - from) +
               "); the C++ runtime ended the process (std::terminate, exit status 3)";
    }
    if (end.exit_status == 3)
        return what + ": the C++ runtime ended the process (exit status 3: abort or std::terminate): a C++ exception "
                      "escaped a callback, or the plugin called abort";
    if (name)
        std::snprintf(text, sizeof text, ": %s (the worker ended with status 0x%08lx)", name, end.exit_status);
    else
        std::snprintf(text, sizeof text, ": the process ended (exit status %lu) before the scenario did: "
                      "a plugin called ExitProcess or exit, or the process was killed", end.exit_status);
    return what + text;
}


/* For the tests of the parent's watchdog: --test-stall N stalls the parent
   where it would start its Nth worker, as a system call that never returns
   would. */
void stall_for_test(const Options &o) {
    static int workers;
    if (o.test_stall == 0 || ++workers != o.test_stall) return;
    watchdog_at("while starting a worker process");
    for (;;) Sleep(1000);
}

struct Runner {
    const Options &o;
    const std::string &trailmark_dir, &folder;
    RunRecord *record;
    size_t exit_scenario; /* every worker's exit is judged there */
    bool first_worker = true;
    ReportBudget budget;

    /* Runs the steps in as many workers as it takes. */
    enum JobEnd { DONE, DIED, NO_START };
    JobEnd run_job(std::vector<PlannedStep> steps, Build build) {
        bool died = false;
        std::vector<std::string> plugins = o.plugins;
        if (build == NEWER) plugins[newer_build_slot(plugins, o.then)] = o.then;
        steps.push_back({"exit", exit_scenario, false}); /* the worker runs it after the others */
        while (!steps.empty()) {
            std::vector<std::string> args = o.forwarded;
            args.insert(args.end(), {"--dir", folder, "--fuzz-dir", o.dir.empty() ? full_path(".") : folder});
            if (!trailmark_dir.empty()) args.insert(args.end(), {"--plugin-dir", trailmark_dir});
            for (size_t i = 0; i + 1 < steps.size(); ++i) args.insert(args.end(), {"--run", steps[i].step});
            args.push_back("--");
            args.insert(args.end(), plugins.begin(), plugins.end());
            watchdog_scenario(steps[0].scenario);
            stall_for_test(o);
            watchdog_lock();
            if (build == NEWER)
                record->scenarios[steps[0].scenario].log.push_back("trailmark-host: a fresh worker with " + o.then +
                                                                   " in place of " + o.plugins[newer_build_slot(o.plugins, o.then)]);
            watchdog_unlock();
            Gatherer g(record, steps, first_worker, build == NEWER, budget);
            WorkerEnd end = run_worker(args, file_in(folder, "worker-output"), o.timeout, g);
            watchdog_lock(); /* till the end of this pass: only the record changes */
            bool was_first = first_worker;
            first_worker = false;
            if (!g.start_error.empty() && was_first) {
                record->start_error = g.start_error;
                watchdog_unlock();
                return NO_START;
            }
            /* Where the worker's own output goes: the step it ended in. */
            size_t last = g.step ? g.started - 1 : g.ended ? g.ended - 1 : 0;
            for (const std::string &line : lines_of(end.output)) g.kept(g.scenario(last).log, "worker output: " + line, false);
            g.note_cut();
            if (g.ended == steps.size()) { /* the exit too: the worker's own end is left to judge */
                if (!g.quit || end.exit_status != 0 || end.timed_out || !g.crash.empty()) {
                    fail(g.scenario(g.ended - 1), death(g, end, o.timeout));
                    g.scenario(g.ended - 1).died_in = g.running;
                }
                watchdog_unlock();
                return died ? DIED : DONE;
            }
            std::string why = !g.start_error.empty() ? "the game cannot be started with " + plugins.back() + ": " + g.start_error
                                                     : death(g, end, o.timeout);
            if (g.step) { /* it died in this step; the rest go on in a new worker */
                g.note_cut();
                g.step->microseconds += clock_microseconds() - g.step_began;
                fail(*g.step, why);
                g.step->died_in = g.running;
                if (steps[g.started - 1].last) watchdog_finished(steps[g.started - 1].scenario);
                died |= g.started < steps.size(); /* a failed exit leaves the steps' results sound */
                steps.erase(steps.begin(), steps.begin() + (long)g.started);
                watchdog_unlock();
                continue;
            }
            /* It died starting, or between steps: every worker would. */
            for (size_t i = g.ended; i < steps.size(); ++i) {
                fail(g.scenario(i), why);
                g.scenario(i).died_in = g.running;
                if (steps[i].last) watchdog_finished(steps[i].scenario);
            }
            watchdog_unlock();
            return died || g.ended + 1 < steps.size() ? DIED : DONE;
        }
        return died ? DIED : DONE;
    }
};

}  // namespace

void run_in_workers(const Options &o, const std::string &trailmark_dir, const std::string &folder, RunRecord *record) {
    std::vector<ScenarioPlan> plans;
    for (const ScenarioPlan &p : scenario_plans(o)) {
        bool wanted = o.scenarios.empty();
        for (const std::string &name : o.scenarios) wanted |= name == p.name;
        if (wanted) plans.push_back(p);
    }
    watchdog_lock();
    record->scenarios.resize(plans.size() + 1);
    record->scenarios.back().name = "exit";
    std::vector<PlannedStep> together; /* one-step scenarios of the plugins as given */
    for (size_t i = 0; i < plans.size(); ++i) {
        record->scenarios[i].name = plans[i].name;
        if (plans[i].steps.size() == 1 && plans[i].steps[0].build == OLDER)
            together.push_back({plans[i].steps[0].step, i, true});
    }
    watchdog_unlock();
    Runner runner{o, trailmark_dir, folder, record, plans.size(), true, {}};
    if (!together.empty() && runner.run_job(together, OLDER) == Runner::NO_START) return;
    for (size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].steps.size() == 1 && plans[i].steps[0].build == OLDER) continue;
        for (const ScenarioStep &step : plans[i].steps) {
            Runner::JobEnd end = runner.run_job({{step.step, i, &step == &plans[i].steps.back()}}, step.build);
            if (end == Runner::NO_START) return;
            if (end == Runner::DIED) break; /* a half that died leaves nothing sound for the next */
        }
        watchdog_finished(i);
    }
    /* The start-up's failures fail every scenario, the exit too. */
    watchdog_lock();
    for (const std::string &why : record->startup_failures) fail(record->scenarios.back(), why);
    watchdog_finished(plans.size());
    watchdog_unlock();
}
