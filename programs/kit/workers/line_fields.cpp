/*
 * Packs text into tab-separated fields of one line, and bytes into hex digits, and takes both
 * apart again. Since escaped leaves no raw tab or line break in a field, fields_of can split at
 * each tab first and unescape the pieces afterwards; the other order would split at tabs that
 * belong to the text.
 */
#include "programs/kit/workers/line_fields.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string unescaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        // The last piece is stored even when empty: an empty line gives one empty field, not none.
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char pair[3];
    for (uint8_t b : bytes) std::snprintf(pair, sizeof pair, "%02x", b), out += pair;
    return out;
}

std::vector<uint8_t> unhex(const std::string &text) {
    std::vector<uint8_t> out;
    // Takes whole pairs only: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back((uint8_t)std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
    return out;
}
