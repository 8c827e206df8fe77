/*
 * Makes the inputs, expected blocks and callbacks that the GST tests share. Native images and
 * blocks are assembled from pattern bytes with the meaningful words stored over them. The reader
 * and writer templates act on the global arrays slot by slot, so a test sets a slot, registers it
 * through register_gst and later inspects reader_calls; reset_callbacks has to run between tests
 * because this state persists.
 */
#include "tests/gst/gst_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "sections/registry.h"

// The term i >> 8 keeps the bytes from repeating every 256: with seed 1, byte 0 is 31 and byte 256
// is 32. Data moved by a whole 256 bytes is therefore noticed.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed * 31 + i * 7 + (i >> 8));
    return b;
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The three words are stored after the pattern fill, which would otherwise overwrite them.
Bytes gst_native(uint32_t records, uint32_t extra_word, uint32_t header) {
    Bytes b = pattern(native_length(records), (uint8_t)(records + 5));
    put_u32(b, 0, header);
    put_u32(b, kExtraWordAt, extra_word);
    put_u32(b, kCountAt, records);
    return b;
}

Bytes meta_block(const std::vector<Section> &sections) {
    Bytes body;
    for (const Section &s : sections) {
        // The zero fill pads the name in bytes 0 to 31 and the version in bytes 32 to 63; neither
        // text is copied with a terminator.
        Bytes header(72, 0);
        std::memcpy(header.data(), s.name.data(), s.name.size());
        std::memcpy(header.data() + 32, s.version.data(), s.version.size());
        put_u32(header, 64, s.format);
        put_u32(header, 68, (uint32_t)s.data.size());
        body = cat(cat(body, header), s.data);
    }
    Bytes block = {'J', '5', 'R', 'P', 'M', 'E', 'T', 'A'};
    put_u32(block, 8, 1);
    // The stored length includes the 24 header bytes, while the checksum below covers only what
    // follows them.
    put_u32(block, 12, (uint32_t)(24 + body.size()));
    put_u32(block, 16, (uint32_t)sections.size());
    put_u32(block, 20, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
    return cat(block, body);
}

namespace {

// The callback gets no context argument, so each slot needs a function of its own that knows its
// index.
template <int I>
int J5_CDECL reader(int status, const section_view *view, void *native, void *tail, int commit) {
    if (reader_hook[I]) reader_hook[I]();
    ReaderCall call{I, status, view != nullptr, "", 0, {}, nullptr, native, tail, commit};
    if (view) {
        call.version = view->version;
        call.format = view->format;
        // The bytes are copied for checks after the load; data_at keeps the address itself, to
        // show where the reader was pointed.
        call.data.assign(view->data, view->data + view->length);
        call.data_at = view->data;
    }
    reader_calls().push_back(call);
    return reader_result[I];
}

template <int I>
uint32_t J5_CDECL writer(uint8_t *dest, uint32_t capacity) {
    if (writer_hook[I]) writer_hook[I]();
    size_t n = writer_output[I].size() < capacity ? writer_output[I].size() : capacity;
    // An empty vector may have a null data pointer, which must not be passed to memcpy.
    if (n) std::memcpy(dest, writer_output[I].data(), n);
    return (uint32_t)writer_output[I].size();
}

const gst_reader readers[kReaders] = {reader<0>, reader<1>, reader<2>, reader<3>};
const section_writer writers[kReaders] = {writer<0>, writer<1>, writer<2>, writer<3>};

}  // namespace

std::vector<ReaderCall> &reader_calls() {
    static std::vector<ReaderCall> calls;
    return calls;
}
int reader_result[kReaders];
void (*reader_hook[kReaders])(void);
Bytes writer_output[kReaders];
void (*writer_hook[kReaders])(void);

gst_reader recording_reader(int i) { return readers[i]; }
section_writer fixed_writer(int i) { return writers[i]; }

void reset_callbacks() {
    reader_calls().clear();
    for (int i = 0; i < kReaders; ++i) {
        reader_result[i] = 1;
        reader_hook[i] = nullptr;
        writer_output[i].clear();
        writer_hook[i] = nullptr;
    }
}

void register_gst(const char *name, uint32_t format, int writer, int reader, uint32_t capacity,
                  const char *version) {
    // On refusal this ends only the helper; the test is marked failed but its body goes on.
    ASSERT_EQ(1, J5GST_RegisterMetadata(J5_SECTIONS_ABI, name, version, format, writer >= 0 ? capacity : 0,
                                        writer >= 0 ? fixed_writer(writer) : nullptr,
                                        reader >= 0 ? recording_reader(reader) : nullptr));
}
