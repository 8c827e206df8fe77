/*
 * Reads the arguments into Options in one pass, then checks what can only be judged once all of
 * them are known. Options with a value share one table that maps each name to the string it fills.
 * The two numeric ones are first kept as text, so that an empty string can mean "not given" and
 * the defaults stay.
 */
#include "tools/kit/command_line.h"

#include <cstdlib>
#include <cstring>

const char USAGE[] =
    "usage: trailmark-host [--json] [--junit FILE] [--dir DIR] [--plugin-dir DIR] [--then NEWER.dll]\n"
    "                      [--fuzz N] [--seed S] [--replay FILE] PLUGIN.dll...\n"
    "       trailmark-host --version\n"
    "  Loads trailmark.j5p (from beside trailmark-host.exe, or --plugin-dir) into a simulated game,\n"
    "  starts each PLUGIN.dll through its J5_Apply as the game's loader would, and runs the\n"
    "  scenarios rp4-roundtrip, rp4-deferred, gst-roundtrip, no-block, damaged and, with --then,\n"
    "  upgrade, then reader-fuzz. Exit status: 0 all passed, 1 a scenario failed, 2 usage error.\n"
    "  --json          print one JSON document instead of the report\n"
    "  --junit FILE    also write the scenarios as JUnit XML to FILE\n"
    "  --dir DIR       keep the saved files in DIR (default: a temporary folder, removed at exit)\n"
    "  --plugin-dir D  the folder holding trailmark.j5p\n"
    "  --then NEWER    upgrade: restore the saved files with NEWER.dll in place of the plugin of\n"
    "                  the same manifest id (or of the last plugin), in a fresh process\n"
    "  --fuzz N        reader-fuzz: N cases per saved section (default 300; 0 leaves it out)\n"
    "  --seed S        reader-fuzz: the seed of its random cases (default: a new one, printed)\n"
    "  --replay FILE   run only the reader-fuzz case that FILE keeps (the run that wrote it says how)\n";

namespace {

/* A whole decimal number that fits 32 bits. */
bool number(const std::string &text, uint32_t *value) {
    // Ten digits at most always fit in 64 bits, so strtoull cannot overflow. 4294967296 passes
    // here and fails the range test below; signs, spaces and an eleventh digit, even a leading
    // zero, are refused here.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    *value = (uint32_t)n;
    return n <= 0xFFFFFFFFull;
}

}  // namespace

bool parse_command_line(int argc, char **argv, Options *o, std::string *error) {
    std::string fuzz, seed;
    struct Valued {
        const char *name;
        std::string *into;
    } valued[] = {{"--junit", &o->junit},     {"--dir", &o->dir},
                  {"--plugin-dir", &o->plugin_dir}, {"--then", &o->then},
                  {"--upgrade-half", &o->upgrade_half}, {"--replay", &o->replay},
                  {"--fuzz", &fuzz},                {"--seed", &seed}};
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // After "--" everything is a plugin, so a file name that begins with '-' can be given.
        if (options_end || arg[0] != '-') {
            o->plugins.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // The third character tells the two apart: 'j' for --json, 'v' for --version.
        if (std::strcmp(arg, "--json") == 0 || std::strcmp(arg, "--version") == 0) {
            (arg[2] == 'j' ? o->json : o->version) = true;
            continue;
        }
        bool known = false;
        for (const Valued &v : valued) {
            if (std::strcmp(arg, v.name) != 0) continue;
            known = true;
            // The next argument is taken as the value even when it begins with '-': "--dir --json"
            // sets dir to "--json". An empty value is refused, since it would look the same as an
            // option not given.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            *v.into = argv[++i];
        }
        if (!known) {
            *error = std::string("unknown option ") + arg;
            return false;
        }
    }
    if (!fuzz.empty() && !number(fuzz, &o->fuzz)) {
        *error = "--fuzz needs a whole number of cases, not " + fuzz;
        return false;
    }
    // Kept apart from the number because 0 is a valid seed and also the default value of the
    // field.
    o->seed_given = !seed.empty();
    if (o->seed_given && !number(seed, &o->seed)) {
        *error = "--seed needs a whole number below 2^32, not " + seed;
        return false;
    }
    // --version is the only option that lets a run go without a plugin; --replay still needs one.
    if (o->plugins.empty() && !o->version) {
        *error = "no PLUGIN.dll given";
        return false;
    }
    return true;
}
