/*
 * Writes the run record straight to the stream as one JSON document, nested as the record is:
 * print_json writes the run and its registrations, print_scenario one scenario, print_delivery one
 * read within it. Text from the record passes through json(), which adds the quotes itself, so the
 * format strings have none around those values. Commas are written before each item but the first,
 * so empty lists need no special case.
 */
#include "programs/kit/report/print.h"

namespace {

/* Valid UTF-8 is kept as it is; control characters and each byte that is
   not part of a valid UTF-8 sequence appear as \u00XX. */
std::string json(const std::string &text) {
    /* The length of the well-formed UTF-8 sequence at i (no overlong forms,
       no surrogates, nothing above U+10FFFF), 0 when there is none. */
    auto sequence = [&text](size_t i) -> size_t {
        unsigned char c = (unsigned char)text[i];
        // The lead byte gives the length. Continuation bytes, C0, C1 and F5 upwards start no valid
        // sequence and give 0.
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // Also makes sure that text[i + 1] below exists.
        if (n == 0 || i + n > text.size()) return 0;
        unsigned char low = 0x80, high = 0xBF, second = (unsigned char)text[i + 1];
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
        if (second < low || second > high) return 0;
        for (size_t k = 2; k < n; ++k)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 0;
        return n;
    };
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else if (size_t n = c >= 0x80 ? sequence(i) : 0) {
            // The whole sequence is copied at once, so the ++i at the end of the loop must be
            // skipped.
            out.append(text, i, n);
            i += n;
            continue;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
        ++i;
    }
    return out + "\"";
}

// Fields that do not apply are written as null and not left out, so each delivery has the same
// keys.
void print_delivery(FILE *out, const Delivery &d) {
    std::fprintf(out, "{\"kind\": %s, \"section\": %s, \"phase\": %s, \"status\": %s, ", json(d.kind).c_str(),
                 json(d.section).c_str(), json(d.phase).c_str(), json(status_word(d.status)).c_str());
    if (d.has_view)
        std::fprintf(out, "\"version\": %s, \"format\": %lu, \"length\": %lu, ", json(d.version).c_str(),
                     (unsigned long)d.format, (unsigned long)d.length);
    else
        std::fprintf(out, "\"version\": null, \"format\": null, \"length\": null, ");
    if (d.has_returned)
        std::fprintf(out, "\"returned\": %d, ", d.returned);
    else
        std::fprintf(out, "\"returned\": null, ");
    /* The reader call alone; null where the kit had no stand-in to time it. */
    if (d.microseconds >= 0)
        std::fprintf(out, "\"microseconds\": %ld}", d.microseconds);
    else
        std::fprintf(out, "\"microseconds\": null}");
}

/* The section a failure names: the quoted name in the kit's messages, or
   the one after "reader " or "writer " in the callback a worker died in. */
std::string section_of(const std::string &why, const std::string &callback) {
    // When there is no opening quote, close becomes npos as well, without a search from npos + 1,
    // which would wrap to 0.
    size_t open = why.find('"'), close = open == std::string::npos ? open : why.find('"', open + 1);
    // Once a callback is known, quoted names in the message are ignored and the callback alone
    // decides.
    if (close != std::string::npos && callback.empty()) return why.substr(open + 1, close - open - 1);
    for (const char *role : {"reader ", "writer "}) {
        size_t at = callback.find(role);
        if (at != std::string::npos) {
            // Both role words are 7 characters long with their space. In "reader alpha load" the
            // name starts at 7 and the next space is at 12, giving "alpha". With no further space
            // the count is huge and substr stops at the end.
            size_t from = at + 7;
            return callback.substr(from, callback.find(' ', from) - from);
        }
    }
    return "";
}

// An empty string means that nothing is known, and becomes a bare null instead of "".
std::string or_null(const std::string &text) { return text.empty() ? "null" : json(text); }

void print_list(FILE *out, const std::vector<std::string> &lines, const char *indent) {
    for (size_t k = 0; k < lines.size(); ++k) std::fprintf(out, "%s\n%s%s", k ? "," : "", indent, json(lines[k]).c_str());
}

void print_scenario(FILE *out, const Scenario &s) {
    // The seconds go in without quotes, as a JSON number, so seconds_text must keep to digits and
    // one point.
    std::fprintf(out, "{\"name\": %s, \"passed\": %s, \"seconds\": %s,\n   \"deliveries\": [", json(s.name).c_str(),
                 s.passed() ? "true" : "false", seconds_text(s.microseconds).c_str());
    for (size_t k = 0; k < s.deliveries.size(); ++k) {
        std::fprintf(out, "%s\n    ", k ? "," : "");
        print_delivery(out, s.deliveries[k]);
    }
    std::fprintf(out, "],\n   \"writes\": [");
    for (size_t k = 0; k < s.writes.size(); ++k) {
        const WriterCall &w = s.writes[k];
        std::fprintf(out, "%s\n    {\"kind\": %s, \"section\": %s, \"capacity\": %lu, \"written\": %lu, \"microseconds\": %ld, \"first_in_save\": %s}",
                     k ? "," : "", json(w.kind).c_str(), json(w.section).c_str(), (unsigned long)w.capacity,
                     (unsigned long)w.written, w.microseconds, w.first_in_save ? "true" : "false");
    }
    std::fprintf(out, "],\n   \"failures\": [");
    // died_in is given to the last failure only; the earlier ones get a null callback and take
    // their section from the quoted name.
    for (size_t k = 0; k < s.failures.size(); ++k) {
        /* A worker's death is the last failure; it names the callback. */
        std::string callback = k + 1 == s.failures.size() ? s.died_in : "";
        std::fprintf(out, "%s\n    {\"scenario\": %s, \"section\": %s, \"callback\": %s, \"reason\": %s}", k ? "," : "",
                     json(s.name).c_str(), or_null(section_of(s.failures[k], callback)).c_str(), or_null(callback).c_str(),
                     json(s.failures[k]).c_str());
    }
    std::fprintf(out, "],\n   \"warnings\": [");
    print_list(out, s.warnings, "    ");
    std::fprintf(out, "],\n   \"warnings_not_kept\": %lu,\n   \"log\": [", (unsigned long)s.warnings_not_kept);
    print_list(out, s.log, "    ");
    std::fprintf(out, "]}");
}

}  // namespace

void print_json(FILE *out, const RunRecord &r) {
    std::fprintf(out, "{\"passed\": %s, \"suite\": %s, \"timestamp\": %s, \"seconds\": %s,\n \"startup_log\": [",
                 r.passed() ? "true" : "false", json(r.suite).c_str(), json(r.timestamp).c_str(),
                 seconds_text(r.microseconds).c_str());
    print_list(out, r.startup_log, "  ");
    std::fprintf(out, "],\n \"registrations\": [");
    for (size_t i = 0; i < r.registrations.size(); ++i) {
        const Registration &g = r.registrations[i];
        // A registered section has a null reason; a refused one has its text.
        std::fprintf(out, "%s\n  {\"kind\": %s, \"section\": %s, \"result\": %s, \"code\": %lu, \"reason\": %s}",
                     i ? "," : "", json(g.kind).c_str(), json(g.section).c_str(),
                     g.registered ? "\"registered\"" : "\"refused\"", (unsigned long)g.code,
                     g.registered ? "null" : json(g.reason).c_str());
    }
    std::fprintf(out, "],\n \"scenarios\": [");
    for (size_t i = 0; i < r.scenarios.size(); ++i) {
        std::fprintf(out, "%s\n  ", i ? "," : "");
        print_scenario(out, r.scenarios[i]);
    }
    std::fprintf(out, "]}\n");
}
