/* trailmark-inspect and the plugin read the same files the same way. Over
   generated files of both kinds (a seeded generator and a table of shapes
   made by hand), what the tool reports (kind, native size, block present
   and valid, each section) is compared with what the plugin's own code does
   with the file: the RP4 restore (the status and view each reader gets) and
   the GST probe (0, -1 or the native length, what the readers and the host
   receive). Any difference fails, with the seed that reproduces it:
   TRAILMARK_AGREEMENT_SEED=<seed> TRAILMARK_AGREEMENT_FILES=<n>.

   One difference is by design: a file that ends inside the magic (1 to 7
   bytes of "J5RPMETA") or whose magic has one bit flipped holds no block
   to the plugin, which looks for the whole magic, but the tool calls it a
   damaged block of trailmark's, so that strip removes it. Such a file is
   compared as the plugin sees it: no block. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "gst/load.h"
#include "rp4/restore.h"
#include "sections/registry.h"
#include "tests/rp4/rp4_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"
#include "programs/inspect/inspect.h"

namespace {

using rp4t::block_of;
using rp4t::Section;

/* Readers are registered under the first four names; the fifth is a
   section nobody claims. */
const char *const kNames[] = {"a", "notes", "ghost.lap-times", "x_y-z.0", "unclaimed"};
enum { kReaders = 4 };

struct Received {
    int calls = 0;
    int status = 99;
    bool view = false;
    std::string version;
    uint32_t format = 0;
    Bytes data;
};
Received got[kReaders];

void receive(int i, int status, const section_view *v) {
    Received &g = got[i];
    ++g.calls;
    g.status = status;
    g.view = v != nullptr;
    if (v != nullptr) {
        g.version = v->version;
        g.format = v->format;
        g.data.assign(v->data, v->data + v->length);
    }
}

template <int I>
void J5_CDECL rp4_read(int status, const section_view *v) {
    receive(I, status, v);
}

template <int I>
int J5_CDECL gst_read(int status, const section_view *v, void *, void *, int commit) {
    if (commit == 0) receive(I, status, v);
    return 1;
}

const rp4_reader kRp4Readers[kReaders] = {rp4_read<0>, rp4_read<1>, rp4_read<2>, rp4_read<3>};
const gst_reader kGstReaders[kReaders] = {gst_read<0>, gst_read<1>, gst_read<2>, gst_read<3>};

void forget() {
    for (Received &g : got) g = Received{};
}

/* ---- the files ---- */

enum Kind { RP4, GST, PLAIN };

struct File {
    std::string label;
    Kind kind;
    Bytes bytes;
};

uint32_t word_at(const Bytes &b, size_t at) { return at + 4 <= b.size() ? get_u32(b, at) : 0; }

Bytes gst_native_part(uint32_t n, uint32_t extra_word, std::mt19937 &rng) {
    Bytes b(6312 + 18 * (size_t)n);
    for (size_t i = 0; i < b.size(); i += 4) put_u32(b, i < b.size() - 3 ? i : b.size() - 4, rng());
    put_u32(b, 0, 6308);
    put_u32(b, 4416, extra_word);
    put_u32(b, 6308, n);
    return b;
}

/* Every check of the block format, one way to fail it each; the CRC is
   made right again where a later check is the target. */
enum Harm {
    HARM_NONE,
    HARM_DATA_BYTE,      /* CRC */
    HARM_CUT,            /* the block ends early */
    HARM_BYTES_BEHIND,   /* bytes follow the block */
    HARM_VERSION,
    HARM_SIZE_FIELD,
    HARM_COUNT_ZERO,
    HARM_COUNT_33,
    HARM_COUNT_MORE,     /* section room */
    HARM_NAME_EMPTY,
    HARM_VERSION_EMPTY,
    HARM_NAME_OPEN,
    HARM_VERSION_OPEN,
    HARM_FORMAT_ZERO,
    HARM_LENGTH_ZERO,
    HARM_LENGTH_ROOM,
    HARM_NAME_CHARS,
    HARM_VERSION_CHARS,
    HARM_DUPLICATE,
    HARM_FILL,
    HARM_VERSION_FORM,
    HARM_MAGIC,          /* no block at all */
    HARM_MAGIC_ONLY,     /* nothing but the 8 bytes of magic */
    HARM_HEADER_ONLY,    /* a header and no section */
    HARM_SIZE_HUGE,
    HARM_KINDS
};

void fix_crc(Bytes &b) { put_u32(b, 20, rp4t::zlib_crc(b.data() + 24, b.size() - 24)); }

/* The block damaged in one way (sections: as many as built, at least 2 for
   the duplicate). */
Bytes harmed(Bytes b, Harm harm, std::mt19937 &rng) {
    const size_t second = 24 + 72 + get_u32(b, 24 + 68);
    switch (harm) {
    case HARM_NONE: break;
    case HARM_DATA_BYTE: b[24 + rng() % (b.size() - 24)] ^= (uint8_t)(1 + rng() % 255); break;
    case HARM_CUT: b.resize(1 + rng() % (b.size() - 1)); break;
    case HARM_BYTES_BEHIND: b.resize(b.size() + 1 + rng() % 40, (uint8_t)rng()); break;
    case HARM_VERSION: put_u32(b, 8, 2 + rng() % 5); break;
    case HARM_SIZE_FIELD: put_u32(b, 12, get_u32(b, 12) + 1 + rng() % 100); break;
    case HARM_COUNT_ZERO: put_u32(b, 16, 0); break;
    case HARM_COUNT_33: put_u32(b, 16, 33); break;
    case HARM_COUNT_MORE: put_u32(b, 16, get_u32(b, 16) + 1); break;
    case HARM_NAME_EMPTY: b[24] = 0; fix_crc(b); break;
    case HARM_VERSION_EMPTY: b[24 + 32] = 0; fix_crc(b); break;
    case HARM_NAME_OPEN: std::memset(&b[24], 'a', 32); fix_crc(b); break;
    case HARM_VERSION_OPEN: std::memset(&b[24 + 32], '1', 32); fix_crc(b); break;
    case HARM_FORMAT_ZERO: put_u32(b, 24 + 64, 0); fix_crc(b); break;
    case HARM_LENGTH_ZERO: put_u32(b, 24 + 68, 0); fix_crc(b); break;
    case HARM_LENGTH_ROOM: put_u32(b, 24 + 68, (uint32_t)b.size()); fix_crc(b); break;
    case HARM_NAME_CHARS: b[24] = 'A'; fix_crc(b); break;
    case HARM_VERSION_CHARS: b[24 + 32] = 'v'; fix_crc(b); break;
    case HARM_DUPLICATE: std::memcpy(&b[second], &b[24], 32); fix_crc(b); break;
    case HARM_FILL:
        b.push_back(0);
        put_u32(b, 12, (uint32_t)b.size());
        fix_crc(b);
        break;
    case HARM_VERSION_FORM: std::memcpy(&b[24 + 32], "1.2.3.4", 8); fix_crc(b); break;
    case HARM_MAGIC: b[rng() % 8] ^= 0x20; break;
    case HARM_MAGIC_ONLY: b.resize(8); break;
    case HARM_HEADER_ONLY:
        b.resize(24);
        put_u32(b, 12, 24);
        put_u32(b, 16, 0);
        fix_crc(b);
        break;
    case HARM_SIZE_HUGE: put_u32(b, 12, 0x100001); break;
    case HARM_KINDS: break;
    }
    return b;
}

/* 1 to 4 sections (2 or more when the harm needs them) of `bytes` bytes in
   all, under names from kNames. */
std::vector<Section> sections_of(size_t bytes, size_t count, std::mt19937 &rng) {
    std::vector<Section> out;
    std::vector<size_t> names = {0, 1, 2, 3, 4};
    std::shuffle(names.begin(), names.end(), rng);
    const char *versions[] = {"1", "1.0", "2.3.4", "4294967295.0.1"};
    std::vector<size_t> lengths(count, 1);
    size_t rest = bytes > count ? bytes - count : 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        size_t take = rng() % (rest + 1);
        lengths[i] += take;
        rest -= take;
    }
    lengths[count - 1] += rest;
    for (size_t i = 0; i < count; ++i)
        out.push_back({kNames[names[i]], versions[rng() % 4], 1 + (uint32_t)(rng() % 9),
                       rp4t::pattern(lengths[i], (uint8_t)rng())});
    return out;
}

Bytes random_block(std::mt19937 &rng, size_t most, Harm harm) {
    size_t roll = rng() % 100;
    size_t data = roll < 80 ? 1 + rng() % 3000 : roll < 95 ? 1 + rng() % 200000 : 1 + rng() % (most - 24 - 72);
    if (data > most - 24 - 72 * 4) data = most - 24 - 72 * 4;
    size_t count = harm == HARM_DUPLICATE ? 2 + rng() % 3 : 1 + rng() % 4;
    return harmed(block_of(sections_of(data, count, rng)), harm, rng);
}

Harm random_harm(std::mt19937 &rng) { return rng() % 2 ? HARM_NONE : (Harm)(1 + rng() % (HARM_KINDS - 1)); }

File random_gst(std::mt19937 &rng) {
    uint32_t n = rng() % 5 == 0 ? (rng() % 2 ? 0 : 14400) : rng() % 14401;
    uint32_t extra = rng() % 10 == 0 ? 17 + rng() % 3 : rng() % 17;
    Bytes file = gst_native_part(n, extra, rng);
    if (rng() % 20 == 0) put_u32(file, 0, 6307);
    if (rng() % 20 == 0) put_u32(file, 6308, 14401 + rng() % 100);
    Harm harm = random_harm(rng);
    if (rng() % 6 != 0) file = rp4t::concat(file, random_block(rng, 0x100000, harm));
    if (rng() % 15 == 0) file.resize(rng() % file.size());
    return {"random GST, harm " + std::to_string(harm), GST, file};
}

File random_rp4(std::mt19937 &rng) {
    Bytes file;
    if (rng() % 2) {
        std::vector<uint32_t> lengths(rng() % 10 == 0 ? 112 + rng() % 2 : rng() % 113);
        for (uint32_t &l : lengths) l = rng() % 400;
        file = rp4t::record_layout(lengths, rng());
    } else if (rng() % 5 == 0) {
        file = rp4t::make_base(rng() % 4, rng(), 0, rng());
    } else {
        file = rp4t::trailing_layout(rng() % 3 == 0 ? 0 : rng() % 20000, rng());
    }
    Harm harm = random_harm(rng);
    if (rng() % 6 != 0) file = rp4t::concat(file, random_block(rng, 0x100000, harm));
    if (rng() % 5 == 0) file.resize(file.size() + 1 + rng() % 64, (uint8_t)rng());
    if (rng() % 15 == 0) file.resize(rng() % file.size());
    return {"random RP4, harm " + std::to_string(harm), RP4, file};
}

File random_plain(std::mt19937 &rng) {
    Bytes file(rng() % 2 ? rng() % 7000 : rng() % 300000);
    for (auto &byte : file) byte = (uint8_t)rng();
    if (file.size() >= 4 && rng() % 2) put_u32(file, 0, 6308);
    return {"random plain", rng() % 2 ? RP4 : GST, file};
}

/* The shapes made by hand: GST files that fit the RP4 layout too, the
   bounds of both layouts, and every harm to both kinds' blocks. */
std::vector<File> hand_made() {
    std::mt19937 rng(7);
    std::vector<File> out;
    Section big = {"a", "1", 3, rp4t::pattern(200000, 8)};
    std::memcpy(&big.data[167596 - 6312 - 24 - 72], "J5RPMETA", 8);
    Bytes g0 = gst_native_part(0, 3, rng);
    out.push_back({"GST n=0, magic in the data at 167596", GST, rp4t::concat(g0, block_of({big}))});
    Bytes bad = rp4t::concat(g0, block_of({big}));
    bad.back() ^= 1;
    out.push_back({"the same, CRC broken", GST, bad});
    Bytes mode4 = gst_native_part(0, 0, rng);
    put_u32(mode4, 4080, 4);
    out.push_back({"GST with mode word 4 and 0 at 4416", GST,
                   rp4t::concat(mode4, block_of({{"notes", "1", 1, rp4t::pattern(170000, 2)}}))});
    Bytes zeros = gst_native_part(10000, 3, rng);
    std::fill(zeros.begin() + 6312, zeros.end(), 0);
    out.push_back({"GST n=10000 zero records", GST, rp4t::concat(zeros, block_of({{"a", "1", 1, Bytes(5, 1)}}))});
    out.push_back({"GST n=14400, 1 MiB block", GST,
                   rp4t::concat(gst_native_part(14400, 16, rng), block_of({{"a", "1", 1, rp4t::pattern(0x100000 - 96, 4)}}))});
    Bytes over = gst_native_part(14400, 16, rng);
    out.push_back({"GST block of 1 MiB + 1", GST,
                   rp4t::concat(over, harmed(block_of({{"a", "1", 1, rp4t::pattern(0x100000 - 96, 4)}}), HARM_FILL, rng))});
    out.push_back({"GST of 6320 bytes, magic only", GST,
                   rp4t::concat(gst_native_part(0, 3, rng), harmed(block_of({{"a", "1", 1, Bytes(1, 1)}}), HARM_MAGIC_ONLY, rng))});
    out.push_back({"RP4 112 records", RP4,
                   rp4t::concat(rp4t::record_layout(std::vector<uint32_t>(112, 3)), block_of({{"a", "1", 1, Bytes(9, 1)}}))});
    out.push_back({"RP4 113 records", RP4,
                   rp4t::concat(rp4t::record_layout(std::vector<uint32_t>(113, 3)), block_of({{"a", "1", 1, Bytes(9, 1)}}))});
    out.push_back({"RP4 base only", RP4, rp4t::concat(rp4t::make_base(0, 0, 0), block_of({{"notes", "1", 1, Bytes(9, 1)}}))});
    std::vector<Section> two = {{"notes", "1.0", 1, rp4t::pattern(64, 1)}, {"ghost.lap-times", "2.3.4", 7, rp4t::pattern(100, 2)}};
    for (int h = 0; h < HARM_KINDS; ++h) {
        out.push_back({"GST harm " + std::to_string(h), GST,
                       rp4t::concat(gst_native_part(5, 2, rng), harmed(block_of(two), (Harm)h, rng))});
        out.push_back({"RP4 harm " + std::to_string(h), RP4,
                       rp4t::concat(rp4t::trailing_layout(7), harmed(block_of(two), (Harm)h, rng))});
    }
    return out;
}

/* ---- the comparison ---- */

class Agreement : public ::testing::Test {
protected:
    FakeHost host;
    TempDir dir;
    std::string path = dir.file("save");
    std::set<int> rules_seen;
    int compared[3] = {0, 0, 0};
    int torn_or_flipped = 0;

    void SetUp() override {
        for (int i = 0; i < kReaders; ++i) {
            ASSERT_EQ(1, J5RP4_Register(1, kNames[i], "1", 1, 0, nullptr, kRp4Readers[i]));
            ASSERT_EQ(1, J5GST_RegisterMetadata(1, kNames[i], "1", 1, 0, nullptr, kGstReaders[i]));
        }
        host.set_path(HOST_RESTORE_PATH, path.c_str());
    }

    /* Each reader got its section as the tool lists it, or `otherwise`. */
    void readers_got(const FileReport &r, int otherwise) {
        for (int i = 0; i < kReaders; ++i) {
            SCOPED_TRACE(kNames[i]);
            EXPECT_EQ(1, got[i].calls);
            const parsed_section *s = nullptr;
            for (uint32_t j = 0; j < r.count; ++j)
                if (std::strcmp(r.sections[j].name, kNames[i]) == 0) s = &r.sections[j];
            if (s == nullptr) {
                EXPECT_EQ(otherwise, got[i].status);
                EXPECT_FALSE(got[i].view);
                continue;
            }
            EXPECT_EQ(STATUS_PRESENT, got[i].status);
            EXPECT_EQ(s->version, got[i].version);
            EXPECT_EQ(s->format, got[i].format);
            EXPECT_EQ(Bytes(s->data, s->data + s->length), got[i].data);
        }
    }

    /* A block the plugin sees: its whole magic at the native end. */
    static bool plugin_block(const FileReport &r) { return r.has_block && r.magic == MAGIC_WHOLE; }

    void against_restore(const FileReport &r) {
        forget();
        logged().clear();
        rp4_before_restore();
        bool invalid = plugin_block(r) && r.damaged();
        EXPECT_EQ(invalid ? 1u : 0u, logged().size());
        if (r.recognised() && plugin_block(r) && !r.damaged())
            readers_got(r, STATUS_ABSENT);
        else
            readers_got(r, invalid ? STATUS_INVALID : STATUS_ABSENT);
    }

    void against_probe(const FileReport &r, const Bytes &file) {
        forget();
        int32_t probed = gst_probe_native(path.c_str());
        if (!r.recognised()) {
            /* A file the tool cannot read as GST is no GST file with a usable
               block; with the right first word, not one with a block at all. */
            EXPECT_LE(probed, 0);
            if (word_at(file, 0) == 6308) EXPECT_EQ(0, probed);
        } else if (!plugin_block(r)) {
            EXPECT_EQ(0, probed);
        } else if (r.damaged()) {
            EXPECT_EQ(-1, probed);
        } else {
            EXPECT_EQ((int32_t)r.native_end, probed);
            readers_got(r, STATUS_ABSENT);
            Bytes served(r.native_end + 1, 0xCD);
            EXPECT_EQ(1, gst_copy_native(served.data()));
            EXPECT_EQ(Bytes(file.begin(), file.begin() + r.native_end), Bytes(served.begin(), served.end() - 1));
        }
        if (probed <= 0)
            for (const Received &g : got) EXPECT_EQ(0, g.calls);
        gst_commit_native();
    }

    void compare(const File &f) {
        SCOPED_TRACE(f.label + ", " + std::to_string(f.bytes.size()) + " bytes");
        write_file(path, f.bytes);
        KindChoice kind = f.kind == RP4 ? CHOICE_RP4 : CHOICE_GST;
        KindChoice other = f.kind == RP4 ? CHOICE_GST : CHOICE_RP4;
        FileReport r, unnamed, as_other;
        examine(path.c_str(), r, kind);
        ASSERT_NE(KIND_UNREADABLE, r.kind) << r.message;
        if (r.recognised()) EXPECT_EQ(f.kind == GST, r.kind == KIND_GST);
        if (r.has_block && r.damaged()) rules_seen.insert(r.damage.rule);
        /* The tool's damaged block behind a torn or flipped magic. */
        if (r.has_block && r.magic != MAGIC_WHOLE) {
            EXPECT_TRUE(r.damaged());
            ++torn_or_flipped;
        }
        if (f.kind == RP4)
            against_restore(r);
        else
            against_probe(r, f.bytes);

        /* Without a kind, the tool names one only when the other does not
           fit, and then reads the file as that kind does. */
        examine(path.c_str(), unnamed);
        examine(path.c_str(), as_other, other);
        if (unnamed.kind == KIND_AMBIGUOUS) {
            EXPECT_TRUE(r.recognised() && as_other.recognised());
        } else if (unnamed.recognised()) {
            const FileReport &same = (unnamed.kind == KIND_GST) == (f.kind == GST) ? r : as_other;
            const FileReport &not_it = &same == &r ? as_other : r;
            EXPECT_FALSE(not_it.recognised());
            EXPECT_EQ(same.kind, unnamed.kind);
            EXPECT_EQ(same.native_end, unnamed.native_end);
            EXPECT_EQ(same.has_block, unnamed.has_block);
            EXPECT_EQ(same.damage.rule, unnamed.damage.rule);
        } else {
            EXPECT_FALSE(r.recognised() || as_other.recognised());
        }
        ++compared[f.kind];
    }
};

TEST_F(Agreement, ToolAndPluginReadEveryFileAlike) {
    const char *seed_text = std::getenv("TRAILMARK_AGREEMENT_SEED");
    const char *files_text = std::getenv("TRAILMARK_AGREEMENT_FILES");
    uint32_t seed = seed_text ? (uint32_t)std::strtoul(seed_text, nullptr, 0) : std::random_device{}();
    int files = files_text ? std::atoi(files_text) : 300;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TRAILMARK_AGREEMENT_SEED=" + std::to_string(seed) + ")");
    RecordProperty("seed", (int)seed);

    for (const File &f : hand_made()) {
        compare(f);
        if (HasFailure()) return;
    }
    /* Every way a block can fail that a file can show (a magic one bit
       off is the tool's damaged block, not the plugin's). */
    std::set<int> rules;
    for (int rule = RULE_SIZE_RANGE; rule < RULE_COUNT_OF_RULES; ++rule) rules.insert(rule);
    EXPECT_GT(torn_or_flipped, 0);
    rules.insert(RULE_HEADER_CUT);
    rules.insert(RULE_PAST_END);
    for (int rule : rules) EXPECT_TRUE(rules_seen.count(rule)) << rule_id((BlockRule)rule);

    std::mt19937 rng(seed);
    for (int i = 0; i < files && !HasFailure(); ++i) {
        int roll = (int)(rng() % 10);
        File f = roll < 5 ? random_gst(rng) : roll < 9 ? random_rp4(rng) : random_plain(rng);
        f.label += " #" + std::to_string(i);
        compare(f);
    }
    std::printf("seed %u: %d RP4 and %d GST files compared\n", seed, compared[RP4], compared[GST]);
}

}  // namespace
