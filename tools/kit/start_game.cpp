/*
 * Starts the simulated game, then trailmark, then the plugins one at a time. Unlike a start in
 * phases, each plugin is loaded and its J5_Apply run before the next one is loaded, so a later
 * plugin that does not load ends the start after earlier ones have already run. start_error ends
 * the start with a nonzero status, while a failed J5_Apply is only added to startup_failures.
 */
#include "tools/kit/start_game.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "simgame/apply_context.h"
#include "simgame/pe_file.h"
#include "simgame/sim_host.h"
#include "simgame/trailmark_module.h"
#include "tools/kit/command_line.h"
#include "tools/kit/watch.h"

namespace {

typedef int(J5_CDECL *apply_fn)(const j5_apply_ctx *);

// Adds a backslash only when dir does not already end in a separator; an empty dir leaves the bare
// name.
std::string joined(const std::string &dir, const char *name) {
    if (dir.empty()) return name;
    char last = dir[dir.size() - 1];
    return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

void note(RunRecord *record, const std::string &line) { record->startup_log.push_back("trailmark-host: " + line); }

/* The game cannot start: the reason goes to stderr and into the record,
   so that a JUnit report can still carry it. */
int start_error(RunRecord *record, const std::string &why) {
    record->start_error = why;
    std::fprintf(stderr, "trailmark-host: %s\n", why.c_str());
    return EXIT_USAGE;
}

}  // namespace

int start_game(const std::string &trailmark_dir, const std::vector<std::string> &plugins, RunRecord *record) {
    if (!sim_map_region()) {
        char text[64];
        std::snprintf(text, sizeof text, "the simulated game cannot stand at 0x%X", SIM_BASE);
        return start_error(record, text);
    }
    sim_install();

    std::string path = joined(trailmark_dir, "trailmark.j5p");
    std::string problem = pe_plugin_problem(path);
    // The file is loaded only if it passed the check. Otherwise the empty module takes the same
    // error branch, which keeps the more exact reason already in problem.
    TrailmarkModule trailmark = problem.empty() ? load_trailmark(path) : TrailmarkModule{};
    if (trailmark.handle == nullptr || trailmark.apply == nullptr) {
        if (problem.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "does not load (error %lu)", (unsigned long)GetLastError());
            problem = text;
        }
        return start_error(record, path + ": " + problem + " (give its folder with --plugin-dir)");
    }
    const j5_diagnostics *diagnostics = trailmark.diagnostics ? trailmark.diagnostics(J5_DIAGNOSTICS_ABI) : nullptr;
    if (diagnostics == nullptr) {
        return start_error(record, path + " has no diagnostics table (J5_GetDiagnostics): use the trailmark.j5p "
                                          "shipped with this trailmark-host");
    }
    // The watcher must be in place before any J5_Apply runs, or registrations made there would go
    // unseen.
    watch_start(diagnostics, record);

    j5_apply_ctx ctx = sim_apply_context(sim_loader_log);
    int applied = trailmark.apply(&ctx);
    char line[512];
    std::snprintf(line, sizeof line, "trailmark.j5p: J5_Apply returned %d", applied);
    note(record, line);
    // Anything but 1 counts as failure here, yet the plugins are still started.
    if (applied != 1) record->startup_failures.push_back("trailmark's J5_Apply failed: the game is not patched");

    for (const std::string &plugin : plugins) {
        HMODULE module = LoadLibraryA(plugin.c_str());
        if (module == nullptr) {
            char text[96];
            std::snprintf(text, sizeof text, ": does not load (error %lu; a DLL it needs may be missing)",
                          (unsigned long)GetLastError());
            return start_error(record, plugin + text);
        }
        apply_fn apply = (apply_fn)(void *)GetProcAddress(module, "J5_Apply");
        if (apply == nullptr) {
            return start_error(record, plugin + ": exports no J5_Apply");
        }
        // The context is rebuilt for each plugin, so changes made by the one before do not reach
        // it.
        ctx = sim_apply_context(sim_loader_log);
        int result = apply(&ctx);
        // Cuts a very long path to fit the buffer; the failure text below is built from the full
        // one.
        std::snprintf(line, sizeof line, "%s: J5_Apply returned %d", plugin.c_str(), result);
        note(record, line);
        if (result == 0) record->startup_failures.push_back(plugin + ": its J5_Apply returned 0");
    }
    return 0;
}
