/*
 * Declares the tests' scratch folder and the helpers for files and 32-bit words, with Bytes as the
 * buffer that passes between them.
 */
#ifndef TRAILMARK_TESTS_TEMP_DIR_H
#define TRAILMARK_TESTS_TEMP_DIR_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

/* A fresh folder under $TMPDIR, removed with everything in it. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    /* A copy would name the same folder, and the first destructor to run would delete it under the
       other. */
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const Bytes &bytes);
Bytes read_file(const std::string &path);
bool file_exists(const std::string &path);
void put_u32(Bytes &bytes, size_t offset, uint32_t value);
uint32_t get_u32(const Bytes &bytes, size_t offset);

#endif
