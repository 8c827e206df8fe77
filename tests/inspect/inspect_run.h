/* The tool's command line run in this process, with its two streams, and
   what a folder holds afterwards. */
#ifndef TRAILMARK_TESTS_TOOLS_INSPECT_RUN_H
#define TRAILMARK_TESTS_TOOLS_INSPECT_RUN_H

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct Outcome {
    int code;
    std::string out, err;
    Bytes out_bytes;
};

/* args without the program name. */
Outcome run(std::vector<std::string> args);

/* The files dropped onto the exe (run_explorer in this process), with
   `keys` typed in its window. */
struct Dropped {
    int code;
    std::string out;
    long read; /* bytes taken from the keyboard */
};
Dropped drop(std::vector<std::string> files, const char *keys);

/* Everything in f from its start; closes f. */
std::string slurp(FILE *f);

std::set<std::string> listing(const std::string &dir);
int lines(const std::string &s);

#endif
