/* strip never loses a save, on Windows: the game saves the file in place
   or by replacing it at every kernel32 call strip makes, in turn, and
   afterwards every save the game managed to make is whole at FILE or at
   the backup the message names. While strip holds the file, Windows
   refuses the game's save (sharing): the game then knows it did not save.

     inspect_windows_game_saves.exe      (run under tools/wine/run.sh)

   Exit status: 0 passed, 1 failed, 2 set-up failed. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "sections/block.h"
#include "tests/inspect/kernel32_calls.h"
#include "programs/inspect/inspect.h"

namespace {

using Bytes = std::vector<uint8_t>;

int failures = 0;
void check(bool ok, const std::string &what) {
    if (ok) return;
    if (++failures <= 20) std::printf("FAIL %s\n", what.c_str());
}

uint8_t fill = 0;
uint32_t J5_CDECL writer(uint8_t *dest, uint32_t capacity) {
    for (uint32_t i = 0; i < capacity; ++i) dest[i] = (uint8_t)(fill + i);
    return capacity;
}

/* A GST save: n records, then a block of one 64-byte section filled from
   `seed`, as the plugin appends it. */
Bytes gst_native(uint32_t n) {
    Bytes b(GST_RECORDS_OFFSET + GST_RECORD_SIZE * n, 0x11);
    rp4_put32(&b[0], GST_HEADER_SIZE);
    rp4_put32(&b[GST_EXTRA_WORD_OFFSET], 3);
    rp4_put32(&b[GST_COUNT_OFFSET], n);
    return b;
}
Bytes saved(const Bytes &native, uint8_t seed) {
    static section_registry reg;
    reg = {};
    std::strcpy(reg.slots[0].name, "notes");
    std::strcpy(reg.slots[0].version, "1.0");
    reg.slots[0].format = 1;
    reg.slots[0].capacity = 64;
    reg.slots[0].writer = writer;
    reg.count = 1;
    reg.total = META_HEADER_SIZE + SECTION_HEADER_SIZE + 64;
    Bytes block(reg.total);
    fill = seed;
    uint32_t size = make_block(&reg, block.data());
    Bytes all = native;
    all.insert(all.end(), block.begin(), block.begin() + size);
    return all;
}

Bytes read_file(const char *path) {
    Bytes b;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}
bool write_file(const char *path, const Bytes &b) {
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

/* The game's two ways to save, through kernel32 as a game does. True when
   the save was made. */
bool save_in_place(const char *path, const Bytes &b) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, b.data(), (DWORD)b.size(), &n, nullptr) && n == b.size();
    CloseHandle(h);
    return ok;
}
bool save_by_replacing(const char *path, const Bytes &b) {
    const char *scratch = "work\\game-new.tmp";
    if (!write_file(scratch, b)) return false;
    if (MoveFileExA(scratch, path, MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileA(scratch);
    return false;
}

std::vector<std::string> listing() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA("work\\*", &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::strcmp(d.cFileName, ".") != 0 && std::strcmp(d.cFileName, "..") != 0) names.push_back(d.cFileName);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return names;
}
void clear() {
    for (const std::string &name : listing()) DeleteFileA(("work\\" + name).c_str());
}

struct Outcome {
    int code;
    std::string out, err;
};
std::string slurp(FILE *f) {
    std::string s;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) s += (char)c;
    std::fclose(f);
    return s;
}
Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), "trailmark-inspect");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE *out = std::tmpfile(), *err = std::tmpfile();
    Outcome r;
    r.code = inspect_main((int)args.size(), argv.data(), out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}
int lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

struct Tally {
    int refused = 0, cut_new = 0, saved_over_cut = 0, kept_aside = 0, left = 0;
};

void at_every_call(bool in_place, bool no_backup, Tally &t) {
    const char *path = "work\\s.gst", *backup = "work\\s.gst.bak";
    Bytes old_native = gst_native(3), old_saved = saved(old_native, 1);
    Bytes new_native = gst_native(40), new_saved = saved(new_native, 77);
    std::vector<std::string> args = {"strip", path};
    if (no_backup) args.insert(args.begin() + 1, "--no-backup");
    std::string label = std::string(in_place ? "in place" : "by replacing") + (no_backup ? ", --no-backup" : "");

    /* Counted on a second clean run: the first makes calls of its own
       (the runtime's first use of what the tool needs). */
    clear();
    write_file(path, old_saved);
    run(args);
    clear();
    write_file(path, old_saved);
    unsigned calls = 0;
    on_kernel32_call([&] { ++calls; });
    Outcome clean = run(args);
    on_kernel32_call(nullptr);
    check(clean.code == EXIT_FINE && read_file(path) == old_native, label + ": a clean strip: " + clean.err);
    check(calls > 20, label + ": too few kernel32 calls seen: " + std::to_string(calls));

    for (unsigned at = 1; at <= calls; ++at) {
        std::string where = label + ", game saves at call " + std::to_string(at);
        clear();
        write_file(path, old_saved);
        unsigned seen = 0;
        bool made = false;
        on_kernel32_call([&] {
            if (++seen != at) return;
            made = in_place ? save_in_place(path, new_saved) : save_by_replacing(path, new_saved);
            if (!made) ++t.refused;
        });
        Outcome r = run(args);
        on_kernel32_call(nullptr);
        check(seen >= at, where + ": fewer calls than the clean run");

        Bytes now = read_file(path), aside = read_file(backup);
        for (const std::string &name : listing())
            check(name == "s.gst" || name == "s.gst.bak", where + ": left behind: " + name);
        Bytes none, kept_old = no_backup ? none : old_saved;
        if (r.code == EXIT_FINE) {
            check(lines(r.out) == 1 && r.err.empty(), where + ": " + r.out + r.err);
            if (!made) {
                check(now == old_native && aside == kept_old, where + ": the game did not save; not cut as it was");
            } else if (now == new_native) {
                ++t.cut_new;
                check(aside == (no_backup ? none : new_saved), where + ": the game's save cut, but not kept");
            } else {
                ++t.saved_over_cut;
                check(now == new_saved && aside == kept_old, where + ": the game's save is lost");
            }
            if (!no_backup)
                check(r.out.find("The original is kept as work\\s.gst.bak") != std::string::npos, where + ": " + r.out);
        } else {
            check(r.code == EXIT_IO && lines(r.err) == 1 && r.out.empty(), where + ": " + r.out + r.err);
            check(made && now == new_saved, where + ": refused, but the game's save is not FILE: " + r.err);
            if (!aside.empty()) {
                ++t.kept_aside;
                check(aside == old_saved && r.err.find("kept as work\\s.gst.bak") != std::string::npos,
                      where + ": " + r.err);
            } else {
                ++t.left;
            }
        }
    }
}

}  // namespace

int main() {
    if (!CreateDirectoryA("work", nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::printf("cannot make the folder work\n");
        return 2;
    }
    if (!observe_kernel32_calls()) return 2;
    Tally t;
    for (bool in_place : {true, false})
        for (bool no_backup : {false, true}) at_every_call(in_place, no_backup, t);
    clear();
    RemoveDirectoryA("work");
    /* Both sides were seen: saves refused while strip held the file, and
       saves made once it was moved aside or in place. */
    check(t.refused > 0, "the game's save was never refused");
    check(t.kept_aside > 0, "no save made between the move aside and the new file's rename");
    check(t.saved_over_cut > 0, "no save made after the new file was in place");
    std::printf("refused %d, cut the new save %d, saved over the stripped file %d, kept aside %d, left %d\n",
                t.refused, t.cut_new, t.saved_over_cut, t.kept_aside, t.left);
    if (failures == 0) std::printf("strip under Windows: no save lost at any kernel32 call\n");
    return failures == 0 ? 0 : 1;
}
