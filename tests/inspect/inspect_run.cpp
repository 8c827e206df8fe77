/*
 * Runs the tool's two entry points in this process and collects what they print. Temporary files
 * stand in for the output streams and the keyboard, and slurp turns each output file into a string
 * once the call has returned.
 */
#include "tests/inspect/inspect_run.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "programs/inspect/explorer.h"
#include "programs/inspect/inspect.h"

std::string slurp(FILE *f) {
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "trailmark-inspect");
    std::vector<char *> argv;
    // The pointers lead into the strings of args, so args must not change after this.
    for (auto &a : args) argv.push_back(a.data());
    // The closing null is not counted in the argc passed below.
    argv.push_back(nullptr);
    FILE *out = tmpfile(), *err = tmpfile();
    Outcome r;
    r.code = inspect_main((int)args.size(), argv.data(), out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    r.out_bytes.assign(r.out.begin(), r.out.end());
    return r;
}

Dropped drop(std::vector<std::string> files, const char *keys) {
    files.insert(files.begin(), "trailmark-inspect.exe");
    std::vector<char *> argv;
    for (auto &f : files) argv.push_back(f.data());
    FILE *in = tmpfile(), *out = tmpfile();
    fputs(keys, in);
    rewind(in);
    Dropped d;
    d.code = run_explorer((int)argv.size(), argv.data(), in, out);
    // The position in the input shows how many key bytes were consumed, so it is taken before the
    // close.
    d.read = ftell(in);
    fclose(in);
    d.out = slurp(out);
    return d;
}

std::set<std::string> listing(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
}

int lines(const std::string &s) { return (int)std::count(s.begin(), s.end(), '\n'); }
