/*
 * Starts the simulated game with trailmark and the plugins in one process, in the order the game's
 * loader uses. There are two kinds of failure: one that leaves nothing to test goes through
 * start_error and ends the start with EXIT_USAGE, while one that should only fail the scenarios is
 * added to startup_failures and the start goes on. The watcher and the registration hook are set
 * up between loading trailmark and loading the plugins, so that registrations are seen from the
 * first DllMain on.
 */
#include "programs/kit/start/start_game.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "loader/apply_context.h"
#include "loader/pe_file.h"
#include "simgame/sim_host.h"
#include "loader/trailmark_module.h"
#include "programs/kit/callbacks/registration_hook.h"
#include "programs/kit/start/command_line.h"
#include "programs/kit/start/dllmain_crash.h"
#include "programs/kit/start/missing_import.h"
#include "programs/kit/start/plugin_exports.h"
#include "programs/kit/start/unshipped_runtime.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/inspect/wide.h"

namespace {

typedef int(J5_CDECL *apply_fn)(const j5_apply_ctx *);

// path refers to the string in start_game's plugins argument, so a Plugin must not outlive that
// vector.
struct Plugin {
    const std::string &path;
    HMODULE module;
    apply_fn apply;
};

// An empty dir gives the bare name. Both "kit" and "kit\" give kit\trailmark.j5p, without a
// doubled slash.
std::string joined(const std::string &dir, const char *name) {
    if (dir.empty()) return name;
    char last = dir[dir.size() - 1];
    return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

// In load order, trailmark first. A start that fails later still leaves here the DLLs it had
// loaded.
std::vector<LoadedDll> loaded;

void note(RunRecord *record, const std::string &line) { record->startup_log.push_back("trailmark-host: " + line); }

/* The game cannot start: the reason goes to stderr and into the record,
   so that a JUnit report can still carry it. */
int start_error(RunRecord *record, const std::string &why) {
    record->start_error = why;
    std::fprintf(stderr, "trailmark-host: %s\n", why.c_str());
    return EXIT_USAGE;
}

/* Why a plugin did not load: the DLL it needs that is not there, when
   that is the cause. */
std::string load_failure(const std::string &plugin, DWORD error) {
    char code[48];
    std::snprintf(code, sizeof code, "error %lu", (unsigned long)error);
    // The crash is asked about first: a DllMain that ran means the DLL's imports had been
    // resolved, so a search for a missing one would mislead.
    std::string crashed = dllmain_crash(error);
    if (!crashed.empty()) return plugin + ": does not load: " + crashed + " (the game's loader fails the same way)";
    std::string missing = missing_import(plugin);
    if (missing.empty()) return plugin + ": does not load (" + code + "; a DLL it needs may be missing)";
    return plugin + ": does not load (" + code + "): " + missing +
           " (the game's loader fails the same way on a player's machine)";
}

/* After a part of the start: a plugin that took the watcher away fails
   every scenario, and the watcher is back. False when it was taken. */
bool check_watcher(RunRecord *record, const std::string &where) {
    if (watch_still_installed()) return true;
    record->startup_failures.push_back(std::string(WATCHER_REPLACED) + " (" + where +
                                       "): trailmark-host sees registrations, writer calls and reader calls only "
                                       "through it, and a plugin in the game leaves watch() alone");
    return false;
}

}  // namespace

const std::vector<LoadedDll> &loaded_dlls() { return loaded; }

/* The order of the game's loader: every DLL loaded first (each DllMain
   runs), then each plugin's manifest and patch table read, then
   trailmark's J5_Apply, then each plugin's J5_Apply in order. */
int start_game(const std::string &trailmark_dir, const std::vector<std::string> &plugins, RunRecord *record) {
    // The region comes before everything else, since the simulated game needs that fixed address
    // and a DLL loaded earlier could take it.
    if (!sim_map_region()) {
        char text[64];
        std::snprintf(text, sizeof text, "the simulated game cannot stand at 0x%X", SIM_BASE);
        return start_error(record, text);
    }
    sim_install();

    std::string path = joined(trailmark_dir, "trailmark.j5p");
    std::string problem = pe_plugin_problem(path);
    if (!problem.empty()) return start_error(record, path + ": " + problem + " (give its folder with --plugin-dir)");
    // All the files are checked before the first DLL is loaded, so a bad last plugin stops the
    // start before any DllMain has run.
    for (const std::string &plugin : plugins) {
        std::string why = pe_plugin_problem(plugin);
        if (why.empty()) why = unshipped_runtime(plugin);
        if (!why.empty()) return start_error(record, plugin + ": " + why);
    }

    TrailmarkModule trailmark = load_trailmark(path);
    if (trailmark.handle == nullptr || trailmark.apply == nullptr || trailmark.rp4_register == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, ": does not load (error %lu)", (unsigned long)GetLastError());
        return start_error(record, path + text + " (give its folder with --plugin-dir)");
    }
    loaded.push_back(LoadedDll{path, trailmark.handle});
    // The table is asked for by version, and without it the watcher cannot be started, so this
    // ends the start.
    const j5_diagnostics *diagnostics = trailmark.diagnostics ? trailmark.diagnostics(J5_DIAGNOSTICS_ABI) : nullptr;
    if (diagnostics == nullptr) {
        return start_error(record, path + " has no diagnostics table (J5_GetDiagnostics): use the trailmark.j5p "
                                          "shipped with this trailmark-host");
    }
    /* Watching before any plugin loads: a DllMain that registers is seen. */
    watch_start(diagnostics, trailmark.rp4_register, record);
    registration_hook_start((HMODULE)trailmark.handle, trailmark.rp4_register, trailmark.gst_register);

    std::vector<Plugin> started;
    for (const std::string &plugin : plugins) {
        // The two calls around the load tell the watcher which plugin is running, so that what a
        // DllMain registers can be put down to it.
        watch_plugin_starting(&plugin, true);
        dllmain_watch(true);
        HMODULE module = LoadLibraryW(Wide(plugin.c_str()).c_str());
        // Read straight after the load, before another call can change the thread's last error.
        // dllmain_crash compares this same value with the noted exception code.
        DWORD error = GetLastError();
        dllmain_watch(false);
        watch_plugin_starting(nullptr, false);
        if (module == nullptr) return start_error(record, load_failure(plugin, error));
        loaded.push_back(LoadedDll{plugin, module});
        /* Before its J5_Apply: each writer it registers is timed alone. */
        if (!registration_hook_plugin(module))
            note(record, plugin + ": does not import GetProcAddress: its writers are timed as trailmark reports them");
        started.push_back(Plugin{plugin, module, (apply_fn)(void *)GetProcAddress(module, "J5_Apply")});
    }
    check_watcher(record, "while the plugins loaded, in a DllMain");

    // A pass of its own: every plugin's exports are checked before any J5_Apply runs, so a
    // malformed one ends the start with nothing applied.
    for (const Plugin &p : started) {
        PluginData data;
        std::string why = read_plugin_data(p.module, &data);
        if (!why.empty()) return start_error(record, p.path + ": " + why);
        if (p.apply == nullptr) return start_error(record, p.path + ": exports no J5_Apply");
        record->plugin_ids.push_back(data.id);
        // Patch records are not an error here. The log says they were left out, and the plugin's
        // sections can still be tested.
        if (data.patches > 0) {
            char line[160];
            std::snprintf(line, sizeof line,
                          ": its %lu patch record(s) are not applied: this game holds only the code that "
                          "trailmark patches",
                          (unsigned long)data.patches);
            note(record, p.path + line);
        }
    }

    char line[512];
    j5_apply_ctx ctx = sim_apply_context(sim_loader_log);
    // A J5_Apply that fails does not end the start: the plugins still get their turn, and the
    // failure waits in the record.
    int applied = trailmark.apply(&ctx);
    std::snprintf(line, sizeof line, "trailmark.j5p: J5_Apply returned %d", applied);
    note(record, line);
    if (applied != 1) record->startup_failures.push_back("trailmark's J5_Apply failed: the game is not patched");

    std::vector<std::string> unseen; /* plugins whose registrations went to another watcher */
    for (const Plugin &p : started) {
        // Built anew for each plugin, so that one which changes its context does not pass the
        // change on to the next.
        ctx = sim_apply_context(sim_loader_log);
        // Here the second argument is false, while it is true around the load: this marks the
        // J5_Apply stage.
        watch_plugin_starting(&p.path, false);
        int result = p.apply(&ctx);
        watch_plugin_starting(nullptr, false);
        std::snprintf(line, sizeof line, "%s: J5_Apply returned %d", p.path.c_str(), result);
        note(record, line);
        // Only 0 counts as failure for a plugin, whereas trailmark's own J5_Apply has to return
        // exactly 1.
        if (result == 0) record->startup_failures.push_back(p.path + ": its J5_Apply returned 0");
        if (!check_watcher(record, "in the J5_Apply of " + p.path)) unseen.push_back(p.path);
    }

    // Runs after every J5_Apply. A plugin in unseen already has a failure for the watcher, and its
    // count of 0 may only mean that its registrations were not seen, so it is not also said to
    // have registered none.
    for (const std::string &plugin : plugins)
        if (watch_sections_of(plugin) == 0 && std::find(unseen.begin(), unseen.end(), plugin) == unseen.end())
            record->startup_failures.push_back(plugin + ": registered no section: a section plugin registers its "
                                                        "sections in its J5_Apply");
    // 0 means that the game stands, not that all went well: the caller has to look at
    // startup_failures too.
    return 0;
}
