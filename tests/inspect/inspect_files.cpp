/*
 * Builds RP4 and GST files by playing the host's half of a save and then the plugin's. Each saver
 * puts the native bytes in a FakeHost image and on disk, registers a writer per section, runs the
 * append path and reads the file back. The writers take their bytes from writer_bytes, one static
 * array that both savers refill from slot 0. write_samples uses both savers and derives its
 * damaged file from a good one.
 */
#include "tests/inspect/inspect_files.h"

#include <cstdlib>
#include <cstring>

#include "gst/capture.h"
#include "host/host_map.h"
#include "rp4/append.h"
#include "sections/registry.h"
#include "tests/support/fake_host.h"

namespace inspect_files {

namespace {

Bytes writer_bytes[kMaxWriters];

// A writer is passed only a destination and a capacity, so the slot it copies from has to be fixed
// in its type.
template <int I>
uint32_t J5_CDECL writer(uint8_t *dest, uint32_t capacity) {
    if (writer_bytes[I].size() > capacity) std::abort();
    std::memcpy(dest, writer_bytes[I].data(), writer_bytes[I].size());
    return (uint32_t)writer_bytes[I].size();
}

const section_writer kWriters[kMaxWriters] = {writer<0>, writer<1>, writer<2>, writer<3>,
                                              writer<4>, writer<5>, writer<6>, writer<7>};

template <typename Register>
void register_all(const std::vector<Section> &sections, Register reg) {
    if (sections.size() > kMaxWriters) std::abort();
    for (size_t i = 0; i < sections.size(); ++i) {
        // The slot is filled before reg runs, since the writer reads it whenever it is called.
        writer_bytes[i] = sections[i].data;
        const Section &s = sections[i];
        if (!reg(s.name.c_str(), s.version.c_str(), s.format, (uint32_t)s.data.size(), kWriters[i]))
            std::abort();
    }
}

}  // namespace

Bytes gst_native(uint32_t records, uint32_t extra_word) {
    // 6312 header bytes plus 18 per record, so 7 records give 6438 bytes. The three words below
    // overwrite parts of the pattern.
    Bytes b = rp4t::pattern(6312 + 18 * records, (uint8_t)(records + 9));
    put_u32(b, 0, 6308);
    put_u32(b, 4416, extra_word);
    put_u32(b, 6308, records);
    return b;
}

Bytes rp4_saved(const std::string &path, const Bytes &native, const std::vector<Section> &sections) {
    FakeHost host;
    // Only the base goes into the host image, so native must hold at least RP4_BASE_SIZE bytes;
    // the file gets all of it.
    std::memcpy(host.at(HOST_RP4_IMAGE), native.data(), RP4_BASE_SIZE);
    write_file(path, native);
    register_all(sections, [](const char *name, const char *version, uint32_t format, uint32_t capacity,
                              section_writer w) {
        return J5RP4_Register(1, name, version, format, capacity, w, nullptr);
    });
    rp4_after_base(path.c_str(), RP4_BASE_SIZE);
    return read_file(path);
}

Bytes gst_saved(const std::string &path, const Bytes &native, const std::vector<Section> &sections) {
    FakeHost host;
    std::memcpy(host.at(HOST_GST_IMAGE), native.data(), native.size());
    write_file(path, native);
    register_all(sections, [](const char *name, const char *version, uint32_t format, uint32_t capacity,
                              section_writer w) {
        return J5GST_RegisterMetadata(1, name, version, format, capacity, w, nullptr);
    });
    capture_gst();
    gst_after_native_write(path.c_str(), (uint32_t)native.size(), (uint32_t)native.size());
    return read_file(path);
}

std::vector<Sample> write_samples(const std::string &dir) {
    std::vector<Section> two = {{"notes", "1.0", 1, rp4t::pattern(64, 1)},
                                {"ghost.lap-times", "2.3.4", 7, rp4t::pattern(1000, 2)}};
    Bytes records = rp4t::record_layout({10, 0, 300});
    Bytes trailing = rp4t::trailing_layout(5);
    Bytes gst = gst_native(7);
    std::vector<Sample> out;
    rp4_saved(dir + "/records.rp4", records, two);
    out.push_back({"records.rp4", (uint32_t)records.size(), true});
    rp4_saved(dir + "/trailing.rp4", trailing, {two[1]});
    out.push_back({"trailing.rp4", (uint32_t)trailing.size(), true});
    gst_saved(dir + "/state.gst", gst, two);
    out.push_back({"state.gst", (uint32_t)gst.size(), true});
    write_file(dir + "/plain.gst", gst_native(3));
    out.push_back({"plain.gst", 6312 + 18 * 3, false});
    Bytes damaged = read_file(dir + "/state.gst");
    // The last byte is section data, so the flip leaves the native part and the block's headers as
    // they were.
    damaged.back() ^= 0x40;
    write_file(dir + "/damaged.gst", damaged);
    out.push_back({"damaged.gst", (uint32_t)gst.size(), true});
    /* A name that is no valid UTF-8, for the JSON escaping. */
    write_file(dir + "/odd-\xff\"name.bin", Bytes(50, 'x'));
    out.push_back({"odd-\xff\"name.bin", 0, false});
    return out;
}

}  // namespace inspect_files
