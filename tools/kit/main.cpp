/* trailmark-host: the game, simulated, for plugin authors. Loads
   trailmark.j5p and the plugins into a simulated game at 0x400000, as the
   game's loader does, and runs saves, restores and loads through the real
   patched code sites. See README.txt, "Testing a section plugin". */
#include <cstdio>

#include "trailmark_version.h"

#include "simgame/pe_file.h"
#include "tools/kit/command_line.h"
#include "tools/kit/files.h"
#include "tools/kit/print.h"
#include "tools/kit/scenarios.h"
#include "tools/kit/start_game.h"
#include "tools/kit/upgrade_process.h"

namespace {

int usage_error(const std::string &why) {
    std::fprintf(stderr, "trailmark-host: %s\n%s", why.c_str(), USAGE);
    return EXIT_USAGE;
}

/* Every plugin must be one the loader can start; false with the reason printed. */
bool plugins_startable(const Options &o) {
    std::vector<std::string> all = o.plugins;
    if (!o.then.empty()) all.push_back(o.then);
    for (const std::string &plugin : all) {
        std::string problem = pe_plugin_problem(plugin);
        if (!problem.empty()) {
            std::fprintf(stderr, "trailmark-host: %s: %s\n", plugin.c_str(), problem.c_str());
            return false;
        }
    }
    return true;
}

bool write_junit(const std::string &path, const RunRecord &record) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    print_junit(f, record);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string why;
    if (!parse_command_line(argc, argv, &o, &why)) return usage_error(why);
    if (o.version) {
        std::printf("trailmark-host %s\n", TRAILMARK_VERSION);
        return 0;
    }
    for (std::string &plugin : o.plugins) plugin = full_path(plugin);
    if (!o.then.empty()) o.then = full_path(o.then);
    if (!plugins_startable(o)) return EXIT_USAGE;
    std::string trailmark_dir = o.plugin_dir.empty() ? exe_folder() : o.plugin_dir;
    if (!o.upgrade_half.empty()) return upgrade_half_main(o, trailmark_dir);

    bool temporary = o.dir.empty();
    std::string folder = temporary ? make_temp_folder() : o.dir;
    if (folder.empty() || !make_folder(folder)) {
        std::fprintf(stderr, "trailmark-host: cannot make the folder %s for the saved files\n",
                     folder.empty() ? "(temporary)" : folder.c_str());
        return EXIT_USAGE;
    }
    RunRecord record;
    int status = start_game(trailmark_dir, o.plugins, &record);
    if (status == 0) {
        run_scenarios(o, trailmark_dir, folder, &record);
        if (o.json)
            print_json(stdout, record);
        else
            print_text(stdout, record);
        if (!o.junit.empty() && !write_junit(o.junit, record)) {
            std::fprintf(stderr, "trailmark-host: cannot write %s\n", o.junit.c_str());
            status = 1;
        }
        if (!record.passed()) status = 1;
    }
    if (temporary) remove_folder(folder);
    return status;
}
