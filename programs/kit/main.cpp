/* trailmark-host: the game, simulated, for plugin authors. Loads
   trailmark.j5p and the plugins into a simulated game at 0x400000, as the
   game's loader does, and runs saves, restores and loads through the real
   patched code sites, in worker processes of its own (run_workers.h), so
   that whatever a plugin does, this process writes the report. See
   README.txt, "Testing a section plugin". */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "trailmark_version.h"

#include "loader/pe_file.h"
#include "programs/kit/report/clock.h"
#include "programs/kit/start/command_line.h"
#include "programs/kit/start/given_loader.h"
#include "programs/kit/report/files.h"
#include "programs/kit/report/print.h"
#include "programs/kit/workers/parent_watchdog.h"
#include "programs/kit/workers/run_workers.h"
#include "programs/kit/scenarios/scenarios.h"
#include "programs/kit/workers/worker_main.h"
#include "programs/inspect/wide.h"

namespace {

bool write_junit(const std::string &path, const RunRecord &record) {
    FILE *f = _wfopen(Wide(path.c_str()).c_str(), L"wb");
    if (f == nullptr) return false;
    print_junit(f, record);
    return std::fclose(f) == 0;
}

std::string suite_of(const std::vector<std::string> &plugins) {
    std::string suite;
    for (const std::string &plugin : plugins) {
        std::string id = pe_manifest_id(plugin);
        if (id.empty()) id = plugin.substr(plugin.find_last_of("\\/") + 1);
        suite += (suite.empty() ? "" : "+") + id;
    }
    return suite.empty() ? "trailmark-host" : suite;
}

std::string now_iso8601() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

/* The command line or the start cannot be used: the reason on stderr and,
   so that CI shows a failure rather than no results, in the JUnit file as
   one failed testcase "start". */
int cannot_run(const Options &o, const std::string &why, bool usage) {
    std::fprintf(stderr, "trailmark-host: %s\n%s", why.c_str(), usage ? USAGE : "");
    if (!o.junit.empty()) {
        RunRecord record;
        record.suite = suite_of(o.plugins);
        record.timestamp = now_iso8601();
        Scenario start;
        start.name = "start";
        start.failures.push_back(why);
        record.scenarios.push_back(start);
        if (!write_junit(o.junit, record)) std::fprintf(stderr, "trailmark-host: cannot write %s\n", o.junit.c_str());
    }
    return EXIT_USAGE;
}

const Options *options;

/* The report on stdout and the JUnit file; the exit status. */
int report(RunRecord &record) {
    if (options->json)
        print_json(stdout, record);
    else
        print_text(stdout, record);
    std::fflush(stdout);
    /* On stderr too, which CTest keeps in its log: a JSON report on
       stdout or a report read only on failure still shows them. */
    print_warnings(stderr, record, "trailmark-host: ");
    int status = record.passed() ? 0 : 1;
    if (!options->junit.empty() && !write_junit(options->junit, record)) {
        std::fprintf(stderr, "trailmark-host: cannot write %s\n", options->junit.c_str());
        status = 1;
    }
    return status;
}

/* Every plugin must be one the loader can start; the reason otherwise. */
std::string unstartable(const Options &o) {
    std::vector<std::string> all = o.plugins;
    if (!o.then.empty()) all.push_back(o.then);
    for (const std::string &plugin : all) {
        std::string problem = pe_plugin_problem(plugin);
        if (!problem.empty()) return plugin + ": " + problem;
    }
    return "";
}

std::string unknown_scenario(const Options &o) {
    for (const std::string &name : o.scenarios) {
        bool known = false;
        std::string names;
        for (const ScenarioPlan &p : scenario_plans(o)) known |= p.name == name, names += " " + p.name;
        if (!known) return "--scenario " + name + ": no such scenario (this run has:" + names + ")";
    }
    return "";
}

}  // namespace

int main(int argc, char **argv) {
    utf8_command_line(&argc, &argv);
    console_in_utf8();
    Options o;
    std::string why;
    bool parsed = parse_command_line(argc, argv, &o, &why);
    if (o.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (!parsed) return cannot_run(o, why, true);
    if (o.version) {
        std::printf("trailmark-host %s\n", TRAILMARK_VERSION);
        return 0;
    }
    std::string trailmark_dir = o.plugin_dir.empty() ? exe_folder() : o.plugin_dir;
    if (!o.worker.empty()) return worker_main(o, trailmark_dir);

    /* A report that cannot be written is known now, not after the run:
       exit status 1 would say a scenario failed. Opening it also ends a
       stale one from an earlier run. */
    if (!o.junit.empty()) {
        FILE *f = _wfopen(Wide(o.junit.c_str()).c_str(), L"wb");
        if (f == nullptr) return cannot_run(o, "--junit " + o.junit + ": cannot write there (is its folder missing?)", false);
        std::fclose(f);
    }
    for (std::string &plugin : o.plugins) plugin = full_path(plugin);
    if (!o.then.empty()) o.then = full_path(o.then);
    if (!o.loader.empty()) {
        o.loader = full_path(o.loader);
        for (size_t i = 0; i + 1 < o.forwarded.size(); ++i)
            if (o.forwarded[i] == "--loader") o.forwarded[i + 1] = o.loader;
        why = given_loader_problem(o.loader);
        if (!why.empty()) return cannot_run(o, "--loader " + o.loader + ": " + why, false);
        given_loader_prefer_file(o.loader);
    }
    why = unknown_scenario(o);
    if (!why.empty()) return cannot_run(o, why, true);
    why = unstartable(o);
    if (!why.empty()) return cannot_run(o, why, false);

    bool temporary = o.dir.empty();
    std::string folder = temporary ? make_temp_folder() : full_path(o.dir);
    if (folder.empty() || !make_folder(folder))
        return cannot_run(o, "cannot make the folder " + (folder.empty() ? std::string("(temporary)") : folder) +
                                 " for the saved files", false);
    RunRecord record;
    record.suite = suite_of(o.plugins);
    record.timestamp = now_iso8601();
    long long began = clock_microseconds();
    options = &o;
    watchdog_start(o.timeout, &record, report);
    run_in_workers(o, trailmark_dir, folder, &record);
    given_loader_preference_done();
    watchdog_at("while removing its temporary folder");
    record.microseconds = clock_microseconds() - began;
    if (temporary) remove_folder(folder);
    if (!record.start_error.empty()) return cannot_run(o, record.start_error, false);
    watchdog_at("while writing the report");
    watchdog_lock(); /* the watchdog does not write a second one */
    return report(record);
}
