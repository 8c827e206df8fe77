/* trailmark-host's command line. */
#ifndef TRAILMARK_TOOLS_KIT_COMMAND_LINE_H
#define TRAILMARK_TOOLS_KIT_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    bool json = false;
    bool version = false;   /* --version */
    bool help = false;      /* --help */
    bool strict = false;    /* --strict: the warnings fail */
    std::string junit;      /* --junit FILE */
    std::string dir;        /* --dir DIR: keep the saved files there */
    std::string plugin_dir; /* --plugin-dir DIR: where trailmark.j5p is */
    std::string then;       /* --then NEWER.dll */
    int timeout = 30;       /* --timeout SECONDS, per callback */
    std::vector<std::string> scenarios;     /* --scenario NAME..., none: all */
    std::vector<std::string> allow_dropped; /* --allow-dropped NAME... */
    std::vector<std::string> allow_empty;   /* --allow-empty NAME... */
    std::vector<std::string> allow_native_write; /* --allow-native-write NAME... */
    std::vector<std::string> plugins;
    /* reader-fuzz: --fuzz N cases per saved section (0 leaves it out),
       --seed S for its random cases (by default a new one each run),
       --replay FILE runs only the case kept in FILE. */
    uint32_t fuzz = 300;
    /* long-play: --saves N saves and restores of each kind (0 leaves it out). */
    uint32_t saves = 100;
    bool seed_given = false;
    uint32_t seed = 0;
    std::string replay;
    /* Every option as given, for the workers (which take the same ones). */
    std::vector<std::string> forwarded;
    /* Hidden, in a worker: the pipe to the parent and the steps to run. */
    std::string worker;
    std::vector<std::string> run;
    /* Hidden, in a worker: where reader-fuzz keeps a failing case's file
       (the user's --dir, else the current folder, not the temporary one). */
    std::string fuzz_dir;
    /* Hidden, for the tests: the parent stalls at its Nth worker. */
    int test_stall = 0;
};

/* Exit status for usage errors: a bad command line or a plugin that cannot
   be started. */
const int EXIT_USAGE = 2;

/* false with *error set on a bad command line; the options after a bad one
   are still read (so that --junit is known). */
bool parse_command_line(int argc, char **argv, Options *options, std::string *error);
extern const char USAGE[];

#endif
