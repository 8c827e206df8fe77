/* trailmark-host's command line. */
#ifndef TRAILMARK_TOOLS_KIT_COMMAND_LINE_H
#define TRAILMARK_TOOLS_KIT_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

struct Options {
    bool json = false;
    bool version = false; /* --version */
    std::string junit;      /* --junit FILE */
    std::string dir;        /* --dir DIR: keep the saved files there */
    std::string plugin_dir; /* --plugin-dir DIR: where trailmark.j5p is */
    std::string then;       /* --then NEWER.dll */
    std::vector<std::string> plugins;
    /* reader-fuzz: --fuzz N cases per saved section (0 leaves it out),
       --seed S for its random cases (by default a new one each run),
       --replay FILE runs only the case kept in FILE. */
    uint32_t fuzz = 300;
    bool seed_given = false;
    uint32_t seed = 0;
    std::string replay;
    /* Hidden: the second half of `upgrade`, run in a fresh process, which
       writes what it saw to this file. */
    std::string upgrade_half;
};

/* Exit status for usage errors: a bad command line or a plugin that cannot
   be started. */
const int EXIT_USAGE = 2;

/* false with *error set on a bad command line. */
bool parse_command_line(int argc, char **argv, Options *options, std::string *error);
extern const char USAGE[];

#endif
