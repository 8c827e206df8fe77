/*
 * Builds a tree of save files and returns, in listing order, what a tool should report for each.
 * Twelve variants are prepared in memory first, then dealt out in rotation, so each folder holds
 * all of them. The target folder must exist and hold no earlier corpus, since a link over an
 * existing name throws.
 */
#include "tests/inspect/save_corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "tests/inspect/inspect_files.h"

using namespace inspect_files;
using rp4t::pattern;

namespace save_corpus {

namespace {

const std::vector<Section> kTwo = {{"notes", "1.0", 1, pattern(64, 1)}, {"laps", "2", 7, pattern(500, 2)}};

struct Kind {
    const char *ext, *status;
    bool repaired;
    Bytes bytes; /* empty: a link to nothing (unreadable) */
};

std::vector<Kind> kinds(const std::string &scratch) {
    Bytes rp4 = rp4_saved(scratch + "/k.rp4", rp4t::trailing_layout(2), kTwo);
    Bytes gst = gst_saved(scratch + "/k.gst", gst_native(3), kTwo);
    Bytes rp4_native = rp4t::trailing_layout(2), gst_plain = gst_native(2);
    Bytes crc = gst, cut = rp4, flipped = rp4_native;
    // Flipping one bit keeps the length and spoils only the last byte, while the cut below loses
    // the final 30 bytes.
    crc.back() ^= 1;
    cut.resize(cut.size() - 30);
    flipped = rp4t::concat(flipped, {'J', '5', 'R', 'P', 'M', 'E', 'T', 'Q'});
    flipped = rp4t::concat(flipped, Bytes(40, 0));
    return {
        {"rp4", "ok", false, rp4},
        {"gst", "ok", false, gst},
        {"gst", "damaged", true, crc},
        {"rp4", "damaged", true, cut},
        {"rp4", "damaged", true, rp4t::concat(rp4_native, {'J', '5', 'R', 'P', 'M'})},
        {"rp4", "damaged", true, flipped},
        {"gst", "damaged", true, rp4t::concat(gst, {'\r', '\n'})},
        {"gst", "no-block", false, gst_plain},
        {"rp4", "foreign", false, rp4t::concat(rp4_native, Bytes(33, 'x'))},
        {"rp4", "not-recognised", false, pattern(700, 9)},
        {"rp4", "ok", false, rp4t::concat(rp4, Bytes(512, 0))},
        {"rp4", "unreadable", false, {}},
    };
}

void put(const std::string &path, const Kind &k) {
    if (k.bytes.empty()) {
        // The target is relative, so it is looked up beside the link, where nothing of that name
        // is written; opening the path fails even for root.
        if (symlink("gone-away", path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
    } else {
        write_file(path, k.bytes);
    }
}

}  // namespace

std::vector<Entry> write(const std::string &dir) {
    std::string scratch = dir + "/.scratch";
    mkdir(scratch.c_str(), 0755);
    std::vector<Kind> all = kinds(scratch);
    // rmdir takes only an empty folder, so both files go first, under the names kinds() gave them.
    std::remove((scratch + "/k.rp4").c_str());
    std::remove((scratch + "/k.gst").c_str());
    rmdir(scratch.c_str());

    std::vector<Entry> saves;
    int n = 0;
    auto save = [&](const std::string &folder, const std::string &stem) {
        // Position picks the kind: slot2/career00 is n = 40, and 40 % 12 = 4, the RP4 ending in
        // five stray bytes.
        const Kind &k = all[(size_t)n % all.size()];
        std::string rel = folder + "/" + stem + "." + k.ext;
        put(dir + "/" + rel, k);
        saves.push_back({rel, k.status, k.repaired});
        ++n;
    };
    char stem[32];
    for (int f = 1; f <= 7; ++f) {
        std::string folder = "slot" + std::to_string(f);
        mkdir((dir + "/" + folder).c_str(), 0755);
        /* Files that are no saves, which no walk reports. */
        write_file(dir + "/" + folder + "/notes.txt", {'n'});
        write_file(dir + "/" + folder + "/career.rp4.bak", {'b'});
        for (int i = 0; i < 40; ++i) {
            // Two padded digits make name order match number order: career02 comes before
            // career10.
            std::snprintf(stem, sizeof stem, "career%02d", i);
            save(folder, stem);
        }
        if (f == 3) {
            /* "Old" comes after "career..." without regard to case, though
               'O' is before 'c' in bytes. */
            mkdir((dir + "/slot3/Old").c_str(), 0755);
            for (int i = 0; i < 19; ++i) {
                std::snprintf(stem, sizeof stem, "Career%02d", i);
                save("slot3/Old", stem);
            }
        }
    }
    // Brings the count to 7 * 40 + 19 + 1 = 300, and sorts after career39.
    save("slot7", "zz-last");
    return saves;
}

}  // namespace save_corpus
