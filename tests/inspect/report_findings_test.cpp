/* What players and scripts are told about bytes behind a GST file's native
   end, and how file names reach the JSON. Checks hold to the facts (the
   numbers in the text, the JSON fields and the bytes a JSON reader decodes),
   not to the wording around them. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gst/gst_layout.h"
#include "sections/block.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/diagnose.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;

namespace {

/* `number` stands in `text` as a number of its own, not inside a longer one. */
bool has_number(const std::string &text, uint64_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = text.find(digits); at != std::string::npos; at = text.find(digits, at + 1)) {
        bool before = at > 0 && isdigit((unsigned char)text[at - 1]);
        bool after = at + digits.size() < text.size() && isdigit((unsigned char)text[at + digits.size()]);
        if (!before && !after) return true;
    }
    return false;
}

/* A JSON reader's view of one object: the raw value behind a key (from
   `from` on), and a string value decoded to its bytes. */
struct Json {
    std::string text;

    /* Position of the value behind "key": at or after `from`. */
    size_t value_at(const std::string &key, size_t from = 0) const {
        size_t at = text.find("\"" + key + "\"", from);
        if (at == std::string::npos) return at;
        at = text.find(':', at + key.size() + 2);
        return text.find_first_not_of(" \t\r\n", at + 1);
    }
    /* A number, true/false or null behind the key, as written. */
    std::string scalar(const std::string &key, size_t from = 0) const {
        size_t at = value_at(key, from);
        if (at == std::string::npos) return "(missing)";
        size_t end = text.find_first_of(",}] \t\r\n", at);
        return text.substr(at, end - at);
    }
    /* The string behind the key, decoded; "(not a string)" otherwise, and
       "(raw control byte)" where JSON forbids one unescaped. */
    std::string string(const std::string &key, size_t from = 0) const {
        size_t at = value_at(key, from);
        if (at == std::string::npos || text[at] != '"') return "(not a string)";
        std::string bytes;
        for (size_t i = at + 1; i < text.size(); ++i) {
            char c = text[i];
            if (c == '"') return bytes;
            if ((unsigned char)c < 0x20) return "(raw control byte)";
            if (c != '\\') {
                bytes += c;
                continue;
            }
            char e = text[++i];
            switch (e) {
            case 'b': bytes += '\b'; break;
            case 'f': bytes += '\f'; break;
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case 'u': {
                unsigned cp = (unsigned)std::stoul(text.substr(i + 1, 4), nullptr, 16);
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && text.compare(i + 1, 2, "\\u") == 0) {
                    unsigned low = (unsigned)std::stoul(text.substr(i + 3, 4), nullptr, 16);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                append_utf8(bytes, cp);
                break;
            }
            default: bytes += e;  // \" \\ \/
            }
        }
        return "(unterminated)";
    }
    static void append_utf8(std::string &s, unsigned cp) {
        if (cp < 0x80) {
            s += (char)cp;
        } else if (cp < 0x800) {
            s += (char)(0xC0 | cp >> 6);
            s += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += (char)(0xE0 | cp >> 12);
            s += (char)(0x80 | (cp >> 6 & 0x3F));
            s += (char)(0x80 | (cp & 0x3F));
        } else {
            s += (char)(0xF0 | cp >> 18);
            s += (char)(0x80 | (cp >> 12 & 0x3F));
            s += (char)(0x80 | (cp >> 6 & 0x3F));
            s += (char)(0x80 | (cp & 0x3F));
        }
    }
};

const Bytes kMagic = {'J', '5', 'R', 'P', 'M', 'E', 'T', 'A'};

/* `count` bytes behind the native end, beginning with the block magic when asked. */
Bytes behind(size_t count, bool magic) {
    Bytes b(count, 0x3C);
    if (magic) std::copy(kMagic.begin(), kMagic.end(), b.begin());
    return b;
}

class Findings : public ::testing::Test {
protected:
    TempDir dir;
};

/* Three findings behind a GST file's native end, each in the text players
   read and in the JSON. */
TEST_F(Findings, BytesBehindAGstFileAreReportedInTextAndJson) {
    const uint64_t reach = (uint64_t)GST_MAX_NATIVE + META_MAX_SIZE;  // 1,314,088
    struct Case {
        const char *what;
        Bytes native, behind;
        bool block;        // JSON "block" is an object
        int code;          // exit code, the same for text and JSON
        uint64_t trailing; // JSON "trailing_bytes"
        std::vector<uint64_t> numbers; // facts the text must state
    };
    Bytes small = gst_native(2), largest = gst_native(14400), empty = gst_native(0);
    const uint64_t beyond = reach + 1 - largest.size();
    const Case cases[] = {
        {"trailing data that is not a block", small, behind(100, false), false, EXIT_FINE, 100, {small.size(), 100}},
        // One byte over the last size the plugin probes: a block there is out of reach.
        {"a block out of reach", largest, behind(beyond, true), false, EXIT_FINE, beyond, {largest.size(), beyond, reach}},
        // Within reach, but more behind the native end than any block can be.
        {"an oversize tail", empty, behind(META_MAX_SIZE + 1, true), true, EXIT_DAMAGED, 0, {empty.size(), META_MAX_SIZE + 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("finding.gst");
        write_file(path, rp4t::concat(c.native, c.behind));

        Outcome text = run({path});
        EXPECT_EQ(c.code, text.code);
        for (uint64_t n : c.numbers) EXPECT_TRUE(has_number(text.out, n)) << n << " missing in:\n" << text.out;

        Outcome json = run({"--json", path});
        EXPECT_EQ(c.code, json.code);
        Json j{json.out};
        EXPECT_EQ("gst", j.string("kind"));
        EXPECT_EQ(std::to_string(c.native.size()), j.scalar("native_size"));
        EXPECT_EQ(std::to_string(c.trailing), j.scalar("trailing_bytes"));
        if (!c.block) {
            EXPECT_EQ("null", j.scalar("block"));
            continue;
        }
        size_t block = j.value_at("block");
        ASSERT_EQ('{', j.text[block]) << json.out;
        EXPECT_EQ(std::to_string(c.native.size()), j.scalar("offset", block));
        EXPECT_EQ("null", j.scalar("size", block));
        EXPECT_EQ("false", j.scalar("valid", block));
        EXPECT_EQ(rule_id(RULE_SIZE_RANGE), j.string("rule", block));
        EXPECT_TRUE(has_number(j.string("detail", block), META_MAX_SIZE + 1)) << json.out;
    }
}

/* A file's name reaches a JSON reader byte for byte: control characters are
   escaped, whole UTF-8 sequences of every length pass. */
TEST_F(Findings, FileNamesDecodeToTheirOwnBytes) {
    const std::string names[] = {
        "tab\there.gst", "line\nbreak.gst", "bell\x07, escape \x1b, unit \x1f, delete \x7f.gst",
        "quote \" and backslash \\.gst", "caf\xc3\xa9.gst", "\xe2\x82\xac uro.gst", "\xf0\x9f\x8f\x81 flag.gst",
        "edges \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbd \xf4\x8f\xbf\xbf.gst",
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        gst_saved(path, gst_native(1), {{"notes", "1.0", 1, rp4t::pattern(8, 1)}});
        Outcome json = run({"--json", path});
        EXPECT_EQ(EXIT_FINE, json.code);
        Json j{json.out};
        EXPECT_EQ(path, j.string("file"));
        EXPECT_EQ("notes", j.string("name", j.value_at("sections")));
    }
}

}  // namespace
