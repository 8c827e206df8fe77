/*
 * Turns one file argument into the paths it stands for. A folder goes to walk(), which gathers the
 * saves beneath it; on Windows an argument with wildcards goes to match(), which resolves it part
 * by part and passes each hit to take(). They all append to the caller's list, so
 * expand_argument() compares its size before and after to learn whether anything was found.
 */
#include "programs/inspect/wildcards.h"

#include <ctype.h>
#include <string.h>

#include "programs/inspect/commands.h"
#include "programs/inspect/folder_list.h"
#include "programs/inspect/printable.h"

// Goes back only to the last '*': star is the pattern behind it, resume the place in name where
// its run ends. For "*.rp4" and "a.b.rp4" the first dot matches, 'b' fails against 'r', and the
// run grows until the second dot fits.
bool wildcard_match(const char *pattern, const char *name) {
    const char *star = nullptr, *resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?') {
            /* One character, however many bytes it takes. */
            int n = utf8_sequence((const unsigned char *)name);
            ++pattern;
            // Steps at least one byte even where no valid sequence starts, so the loop moves on.
            name += n > 0 ? n : 1;
        } else if (tolower((unsigned char)*pattern) == tolower((unsigned char)*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // Lets the star take one more byte and tries the rest of the pattern again.
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so whatever pattern is left must have been stars, which match nothing
    // too.
    return *pattern == '\0';
}

namespace {

/* Folders deeper than this below the one given are not walked. */
const int kDeepest = 64;

// The colon counts on Windows so that "C:" joins to a name without a backslash, which would mean
// the drive's root instead of its current folder.
bool separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string joined(const std::string &folder, const std::string &name) {
    // An empty folder gets no separator, which would make the name a path from the root.
    if (folder.empty() || separator(folder.back())) return folder + name;
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
}

bool save_name(const std::string &name) {
    return wildcard_match("*.rp4", name.c_str()) || wildcard_match("*.gst", name.c_str());
}

/* Every save in folder and beneath it. */
void walk(const std::string &folder, int depth, std::vector<std::string> &out) {
    std::vector<FolderEntry> entries;
    // The folder given has depth 0. A folder that cannot be listed is passed over without a
    // message, and the limit also ends a walk through folders that loop.
    if (depth > kDeepest || !list_folder(folder, entries)) return;
    for (const FolderEntry &e : entries) {
        std::string path = joined(folder, e.name);
        if (e.folder)
            walk(path, depth + 1, out);
        else if (save_name(e.name))
            out.push_back(path);
    }
}

#ifdef _WIN32
/* A path found for the argument: a folder's saves, or the path. */
void take(const std::string &path, std::vector<std::string> &out) {
    if (is_folder(path))
        walk(path, 0, out);
    else
        out.push_back(path);
}

/* The paths that match arg, whose wildcards stand from `from` on: the
   first part with one is matched against its folder's entries, the rest
   again for each folder that matches. */
void match(const std::string &arg, size_t from, std::vector<std::string> &out) {
    // For "saves\*\a.rp4" the first part is passed over, start becomes 6 and end 7: folder is
    // "saves\", pattern is "*". A folder "one" then gives "saves\one\a.rp4", searched on from 6 +
    // 3 + 1 = 10.
    size_t start = from, end = from;
    for (size_t i = from; i <= arg.size(); ++i) {
        if (i == arg.size() || separator(arg[i])) {
            end = i;
            if (arg.find_first_of("*?", start) < end) break;
            start = i + 1;
        }
    }
    // start passes the end only when no part from `from` on holds a wildcard.
    if (start > arg.size()) {
        take(arg, out);
        return;
    }
    std::string folder = arg.substr(0, start), pattern = arg.substr(start, end - start);
    std::vector<FolderEntry> entries;
    // The current folder is listed as ".", but folder stays empty, so the paths found carry no "."
    // in front.
    if (!list_folder(folder.empty() ? "." : folder, entries)) return;
    for (const FolderEntry &e : entries) {
        if (!wildcard_match(pattern.c_str(), e.name.c_str())) continue;
        if (end == arg.size())
            take(folder + e.name, out);
        else if (e.folder)
            match(folder + e.name + arg.substr(end), start + e.name.size() + 1, out);
    }
}
#endif

}  // namespace

bool expand_argument(const char *arg, std::vector<std::string> &out, FILE *err) {
    size_t before = out.size();
#ifdef _WIN32
    if (strpbrk(arg, "*?") != nullptr) {
        match(arg, 0, out);
        if (out.size() == before) {
            error_line(err, arg, "no file matches this name");
            return false;
        }
        return true;
    }
#endif
    // Passed on as given; whether the file exists is not checked here.
    if (!is_folder(arg)) {
        out.push_back(arg);
        return true;
    }
    walk(arg, 0, out);
    if (out.size() == before) {
        error_line(err, arg, "is a folder with no .rp4 or .gst file in it or beneath it");
        return false;
    }
    return true;
}
