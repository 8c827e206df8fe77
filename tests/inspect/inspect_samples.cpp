/* Writes the sample files for the command-line checks into a fresh folder
   named on the command line (created when missing), and lists them with
   their native sizes in listing.txt there. */
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/inspect/inspect_files.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    auto samples = inspect_files::write_samples(dir);
    FILE *listing = std::fopen((dir + "/listing.txt").c_str(), "w");
    if (listing == nullptr) return 1;
    for (const auto &s : samples) std::fprintf(listing, "%s\t%u\t%d\n", s.name.c_str(), s.native_size, s.block ? 1 : 0);
    return std::fclose(listing) == 0 ? 0 : 1;
}
