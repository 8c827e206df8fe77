/* trailmark-host's JSON: a plugin's strings keep their valid UTF-8 as it
   is; control characters and bytes that are no valid UTF-8 are escaped,
   each on its own. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "programs/kit/report/print.h"

namespace {

/* The JSON string print_json writes for a logged line. */
std::string json_of(const std::string &line) {
    RunRecord record;
    Scenario s;
    s.name = "s";
    s.log.push_back(line);
    record.scenarios.push_back(s);
    FILE *f = std::tmpfile();
    print_json(f, record);
    std::rewind(f);
    std::string all;
    for (int c; (c = std::fgetc(f)) != EOF;) all += (char)c;
    std::fclose(f);
    size_t at = all.find("\"log\": [\n    ") + 13, end = all.find("]}", at);
    return all.substr(at, end - at);
}

TEST(HostJson, ValidUtf8StaysUtf8AndOnlyTheRestIsEscaped) {
    struct {
        const char *label;
        std::string in, json;
    } cases[] = {
        {"ASCII", "plain text", "\"plain text\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"controls and DEL", "a\tb\x01\x7f", "\"a\\u0009b\\u0001\\u007f\""},
        {"two bytes", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"three bytes", "\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
        {"four bytes", "\xf0\x9f\x98\x80!", "\"\xf0\x9f\x98\x80!\""},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"Latin-1, not UTF-8", "caf\xe9", "\"caf\\u00e9\""},
        {"a lone continuation byte", "\x80x", "\"\\u0080x\""},
        {"cut short at the end", "ab\xe6\x97", "\"ab\\u00e6\\u0097\""},
        {"cut short before ASCII", "\xc3" "a", "\"\\u00c3a\""},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", "\"\\u00c0\\u00af\\u00e0\\u0080\\u00af\""},
        {"surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"never in UTF-8", "\xfe\xff", "\"\\u00fe\\u00ff\""},
    };
    for (auto &c : cases) EXPECT_EQ(c.json, json_of(c.in)) << c.label;
}

}  // namespace
