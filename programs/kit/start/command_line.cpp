/*
 * Turns the argument vector into Options and holds the usage text. One pass over the arguments
 * sorts them into plugins, flags and options with a value, using two tables that say where each
 * result goes. Numeric options are first kept as text and converted after the pass, when the
 * checks on the whole command line are made too. Parsing does not stop at a mistake: the first
 * error is kept and decides the result, while later arguments are still stored.
 */
#include "programs/kit/start/command_line.h"

#include <cstdlib>
#include <cstring>

// Kept by hand beside the tables in parse_command_line: an option added there appears here only if
// it is written in. The options marked hidden there are parsed but not listed.
const char USAGE[] =
    "usage: trailmark-host [OPTIONS] PLUGIN.dll...\n"
    "       trailmark-host --version | --help\n"
    "  Loads trailmark.j5p (from beside trailmark-host.exe, or --plugin-dir) into a simulated game,\n"
    "  starts each PLUGIN.dll through its J5_Apply as the game's loader would, and runs the\n"
    "  scenarios rp4-roundtrip, rp4-deferred, gst-roundtrip, no-block, damaged and, with --then,\n"
    "  upgrade and downgrade, then long-play and reader-fuzz, in worker processes: a crash, a plugin ending the\n"
    "  process or a callback that does not return within --timeout fails that scenario, and the others\n"
    "  still run.\n"
    "  Each worker ends with the game's exit (FreeLibrary of the plugins, then trailmark.j5p), judged\n"
    "  as the scenario exit.\n"
    "  Exit status: 0 all passed, 1 a scenario failed, 2 the command line or the start could\n"
    "  not be used.\n"
    "  --json             print one JSON document instead of the report\n"
    "  --junit FILE       also write the scenarios as JUnit XML to FILE (also on exit status 2)\n"
    "  --scenario NAME    run only this scenario; may be given more than once\n"
    "  --timeout SECONDS  the time one callback may run (a writer, a reader, DllMain, J5_Apply,\n"
    "                     J5_HostCheck, a detach) before its worker is ended (default 30); a\n"
    "                     scenario may take as long as its saves and cases do\n"
    "  --strict           fail on a warning: a writer or reader call over 10 ms, a block over 256 KiB,\n"
    "                     a capacity 8 times and 64 KiB above its section's largest write\n"
    "  --dir DIR          keep the saved files in DIR (default: a temporary folder, removed at exit)\n"
    "  --plugin-dir D     the folder holding trailmark.j5p\n"
    "  --loader MODULE    MODULE (ddraw.dll, version.dll, winmm.dll, dinput.dll or wsock32.dll) stands in\n"
    "                     for the game's loader module: loaded first, its J5_RegisterSharedHook installs\n"
    "                     trailmark's two entry hooks and its J5_GetModule answers the velorun query\n"
    "                     (under Wine, told to prefer the file; loader-guide.md, section 9.1)\n"
    "  --then NEWER       upgrade: restore with NEWER.dll in place of the plugin of the same\n"
    "                     manifest id (or of the last plugin) what the plugins as given saved;\n"
    "                     downgrade: the other way\n"
    "  --allow-dropped NAME  the upgrade or the downgrade may leave section NAME unread; may be given\n"
    "                     more than once\n"
    "  --allow-empty NAME    section NAME may be saved empty (its writer returning 0); may be given\n"
    "                     more than once\n"
    "  --allow-native-write NAME  the GST reader of section NAME may write into native in the probe\n"
    "                     (the game then loads what it wrote); may be given more than once\n"
    "  --saves N          long-play: N saves and restores of each kind (default 100; 0 leaves it out)\n"
    "  --fuzz N           reader-fuzz: N cases per saved section (default 300; 0 leaves it out)\n"
    "  --seed S           the seed of reader-fuzz's random cases and of the state shapes' samples\n"
    "                     (default: a new one, printed)\n"
    "  --replay FILE      run only the reader-fuzz case that FILE keeps (the run that wrote it says how)\n";

namespace {

/* A whole decimal number that fits 32 bits. */
bool number(const std::string &text, uint32_t *value) {
    // Ten digits are enough for 4294967295, and the limit keeps the conversion below far from
    // overflowing 64 bits. Signs, spaces and an empty text are refused, and so is a longer text
    // with leading zeros.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    *value = (uint32_t)n;
    // The value is stored before this test: 4294967296 leaves 0 in it and returns false, so the
    // caller must go by the result.
    return n <= 0xFFFFFFFFull;
}

}  // namespace

bool parse_command_line(int argc, char **argv, Options *o, std::string *error) {
    // Held as text until all arguments are read, so when an option is repeated only its last value
    // is checked and used.
    std::string timeout, fuzz, seed, saves, test_stall;
    // An option that takes a value. Exactly one of into and all is set: into is overwritten by a
    // repeat, all gathers every value in the order given.
    struct Valued {
        const char *name;
        std::string *into;
        std::vector<std::string> *all; /* repeatable */
        bool hidden;
    } valued[] = {{"--junit", &o->junit, nullptr, false},
                  {"--dir", &o->dir, nullptr, false},
                  {"--plugin-dir", &o->plugin_dir, nullptr, false},
                  {"--then", &o->then, nullptr, false},
                  {"--loader", &o->loader, nullptr, false},
                  {"--timeout", &timeout, nullptr, false},
                  {"--scenario", nullptr, &o->scenarios, false},
                  {"--allow-dropped", nullptr, &o->allow_dropped, false},
                  {"--allow-empty", nullptr, &o->allow_empty, false},
                  {"--allow-native-write", nullptr, &o->allow_native_write, false},
                  {"--fuzz", &fuzz, nullptr, false},
                  {"--saves", &saves, nullptr, false},
                  {"--seed", &seed, nullptr, false},
                  {"--replay", &o->replay, nullptr, false},
                  {"--worker", &o->worker, nullptr, true},
                  {"--run", nullptr, &o->run, true},
                  {"--test-stall", &test_stall, nullptr, true},
                  {"--fuzz-dir", &o->fuzz_dir, nullptr, true}};
    struct Flag {
        const char *name;
        bool *into;
    } flags[] = {{"--json", &o->json}, {"--version", &o->version}, {"--help", &o->help}, {"--strict", &o->strict}};
    bool options_end = false;
    error->clear();
    // Keeps the earliest complaint and lets parsing go on, so that a --json or --junit after the
    // mistake is still known to the caller.
    auto first_error = [&](const std::string &why) {
        if (error->empty()) *error = why;
    };
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Plugins and options may be mixed in any order. After "--" everything is a plugin, even a
        // name that begins with a dash.
        if (options_end || arg[0] != '-') {
            o->plugins.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        bool known = false;
        for (const Flag &f : flags) {
            if (std::strcmp(arg, f.name) != 0) continue;
            known = true;
            *f.into = true;
            o->forwarded.push_back(arg);
        }
        for (const Valued &v : valued) {
            // A match in either table ends the search: the remaining entries are passed over.
            if (known || std::strcmp(arg, v.name) != 0) continue;
            known = true;
            // An empty value counts as missing, so after the loop an empty text means that the
            // option was not given.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                first_error(std::string(arg) + " needs a value");
                break;
            }
            // Moves past the value, which would otherwise be read as the next argument. It is
            // taken as it stands, even when it begins with a dash.
            const char *value = argv[++i];
            if (v.into) *v.into = value;
            if (v.all) v.all->push_back(value);
            // Option and value go in as two entries. With "--timeout 5 --run exit", forwarded
            // receives "--timeout" and "5" but nothing of the hidden --run.
            if (!v.hidden) o->forwarded.insert(o->forwarded.end(), {arg, value});
        }
        if (!known) first_error(std::string("unknown option ") + arg);
    }
    if (!timeout.empty()) {
        char *end = nullptr;
        long seconds = std::strtol(timeout.c_str(), &end, 10);
        // The whole text must be the number: "30s" stops at the s and is refused. A number too
        // large for long comes back as the largest long, which the upper limit catches.
        if (*end != '\0' || seconds < 1 || seconds > 86400) first_error("--timeout needs a number of seconds from 1 to 86400");
        o->timeout = (int)seconds;
    }
    uint32_t stall = 0;
    // Unlike the listed options, a value here that is not a number is passed over without an
    // error.
    if (!test_stall.empty() && number(test_stall, &stall)) o->test_stall = (int)stall;
    // Without the option, the count already in Options stays.
    if (!fuzz.empty() && !number(fuzz, &o->fuzz)) first_error("--fuzz needs a whole number of cases, not " + fuzz);
    if (!saves.empty() && !number(saves, &o->saves)) first_error("--saves needs a whole number of saves, not " + saves);
    // Tells a given seed of 0 from no seed at all.
    o->seed_given = !seed.empty();
    if (o->seed_given && !number(seed, &o->seed)) first_error("--seed needs a whole number below 2^32, not " + seed);
    // Checked last, so a more telling error from an earlier argument wins. --version and --help
    // need no plugin.
    if (o->plugins.empty() && !o->version && !o->help) first_error("no PLUGIN.dll given");
    return error->empty();
}
