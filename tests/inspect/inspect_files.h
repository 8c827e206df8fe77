/* Files for the trailmark-inspect tests, saved by the plugin itself: a
   native part written as the host would, then the plugin's own save path
   (RP4 append after the base write, GST capture and append) with writers
   that hand over the given sections. */
#ifndef TRAILMARK_TESTS_TOOLS_INSPECT_FILES_H
#define TRAILMARK_TESTS_TOOLS_INSPECT_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/rp4/rp4_files.h"
#include "tests/support/temp_dir.h"

namespace inspect_files {

using rp4t::Section;

enum { kMaxWriters = 8 };

/* A native GST part: header word, the word at 4416, n records. */
Bytes gst_native(uint32_t records, uint32_t extra_word = 3);

/* Writes `native` at path as the host does, then lets the plugin append a
   block of `sections` (registered in order, capacity = data size). Returns
   the file's bytes afterwards. */
Bytes rp4_saved(const std::string &path, const Bytes &native, const std::vector<Section> &sections);
Bytes gst_saved(const std::string &path, const Bytes &native, const std::vector<Section> &sections);

/* The sample set: name and bytes of every file, each file's native size. */
struct Sample {
    std::string name;
    uint32_t native_size;
    bool block;
};
std::vector<Sample> write_samples(const std::string &dir);

}  // namespace inspect_files

#endif
