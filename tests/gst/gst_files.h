/* GST files, metadata blocks and recording section callbacks for the GST
   tests. Blocks are built here byte by byte, with zlib's crc32, so they do
   not depend on the plugin's own block builder. */
#ifndef TRAILMARK_TESTS_GST_FILES_H
#define TRAILMARK_TESTS_GST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "trailmark_sections.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

constexpr uint32_t kHeaderWord = 6308;
constexpr uint32_t kExtraWordAt = 4416;
constexpr uint32_t kTailAt = 4448;
constexpr uint32_t kCountAt = 6308;
constexpr uint32_t kRecordsAt = 6312;
constexpr uint32_t kRecordSize = 18;

constexpr uint32_t native_length(uint32_t records) { return kRecordsAt + kRecordSize * records; }

/* The native part of a GST file: header word, the word at 4416, n records
   of varied bytes. */
Bytes gst_native(uint32_t records, uint32_t extra_word = 3, uint32_t header = kHeaderWord);

struct Section {
    std::string name, version;
    uint32_t format;
    Bytes data;
};
/* A well-formed "J5RPMETA" block holding the sections in order. */
Bytes meta_block(const std::vector<Section> &sections);
/* n bytes of a recognisable pattern. */
Bytes pattern(size_t n, uint8_t seed);
Bytes cat(Bytes a, const Bytes &b);

/* One call of a recording GST reader. */
struct ReaderCall {
    int reader;
    int status;
    bool has_view;
    std::string version;
    uint32_t format;
    Bytes data;
    const uint8_t *data_at;
    void *native, *tail;
    int commit;
};

enum { kReaders = 4 };
/* What the readers saw, and what each returns (1 unless set). */
std::vector<ReaderCall> &reader_calls();
extern int reader_result[kReaders];
/* Run inside reader i, before it records (null to do nothing). */
extern void (*reader_hook[kReaders])(void);
gst_reader recording_reader(int i);

/* Writer i stores writer_output[i], at most its capacity, and reports the
   full length (so a longer output overruns). */
extern Bytes writer_output[kReaders];
extern void (*writer_hook[kReaders])(void);
section_writer fixed_writer(int i);

/* Clears the recordings and the configured answers. */
void reset_callbacks();

/* Registers a GST section; fails the test when refused. */
void register_gst(const char *name, uint32_t format, int writer, int reader, uint32_t capacity = 4096,
                  const char *version = "1.2");

#endif
