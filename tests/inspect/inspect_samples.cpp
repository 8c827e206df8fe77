/* Writes the sample files for the command-line checks into a fresh folder
   named on the command line (created when missing), and lists them with
   their native sizes in listing.txt there; and a player's folder of 300
   saves (tests/inspect/save_corpus.h) beside it, in FOLDER-corpus, with
   its saves and their statuses in FOLDER-corpus.txt. */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/save_corpus.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    auto samples = inspect_files::write_samples(dir);
    FILE *listing = std::fopen((dir + "/listing.txt").c_str(), "w");
    if (listing == nullptr) return 1;
    for (const auto &s : samples) std::fprintf(listing, "%s\t%u\t%d\n", s.name.c_str(), s.native_size, s.block ? 1 : 0);
    if (std::fclose(listing) != 0) return 1;
    std::string corpus = dir + "-corpus";
    std::filesystem::remove_all(corpus);
    mkdir(corpus.c_str(), 0755);
    auto saves = save_corpus::write(corpus);
    FILE *statuses = std::fopen((corpus + ".txt").c_str(), "w");
    if (statuses == nullptr) return 1;
    for (const auto &s : saves) std::fprintf(statuses, "%s\t%s\n", s.path.c_str(), s.status.c_str());
    return std::fclose(statuses) == 0 ? 0 : 1;
}
