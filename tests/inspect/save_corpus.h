/* A player's folder of saves with every kind of damage: 300 files in seven
   folders (one with a folder beneath), beside files that are no saves. */
#ifndef TRAILMARK_TESTS_TOOLS_INSPECT_SAVE_CORPUS_H
#define TRAILMARK_TESTS_TOOLS_INSPECT_SAVE_CORPUS_H

#include <string>
#include <vector>

namespace save_corpus {

struct Entry {
    std::string path;   /* below the corpus folder, '/'-separated */
    std::string status; /* the JSON status it must get */
    bool repaired;      /* repair changes it (and it is ok or no-block after) */
};

/* Writes the corpus into dir (which exists); returns its saves in the
   order the tool must list them. */
std::vector<Entry> write(const std::string &dir);

}  // namespace save_corpus

#endif
