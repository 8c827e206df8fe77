/*
 * Writes the run record as one JSON object: the overall result, then the registrations, then the
 * scenarios with their deliveries and log lines. Output goes straight to the stream in reading
 * order, so the punctuation is split between the format strings, and a new field has to keep the
 * commas around it right. Strings taken from the record pass through one escaping helper that also
 * adds the quotes.
 */
#include "tools/kit/print.h"

namespace {

/* Bytes that are not printable ASCII appear as \u00XX. */
std::string json(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

void print_delivery(FILE *out, const Delivery &d) {
    std::fprintf(out, "{\"kind\": %s, \"section\": %s, \"phase\": %s, \"status\": %s, ", json(d.kind).c_str(),
                 json(d.section).c_str(), json(d.phase).c_str(), json(status_word(d.status)).c_str());
    // Both branches print the same keys, with null where there was no view, so a consumer can
    // count on them being present. The trailing comma relies on "returned" following.
    if (d.has_view)
        std::fprintf(out, "\"version\": %s, \"format\": %lu, \"length\": %lu, ", json(d.version).c_str(),
                     (unsigned long)d.format, (unsigned long)d.length);
    else
        std::fprintf(out, "\"version\": null, \"format\": null, \"length\": null, ");
    if (d.has_returned)
        std::fprintf(out, "\"returned\": %d}", d.returned);
    else
        std::fprintf(out, "\"returned\": null}");
}

}  // namespace

void print_json(FILE *out, const RunRecord &r) {
    std::fprintf(out, "{\"passed\": %s,\n \"registrations\": [", r.passed() ? "true" : "false");
    for (size_t i = 0; i < r.registrations.size(); ++i) {
        // The comma goes before an element, and only when it is not the first, so an empty list
        // prints as []. The temporary strings behind c_str() live until the fprintf call ends;
        // they must not be moved into stored pointers.
        const Registration &g = r.registrations[i];
        std::fprintf(out, "%s\n  {\"kind\": %s, \"section\": %s, \"result\": %s, \"reason\": %s}", i ? "," : "",
                     json(g.kind).c_str(), json(g.section).c_str(), g.registered ? "\"registered\"" : "\"refused\"",
                     g.registered ? "null" : json(g.reason).c_str());
    }
    std::fprintf(out, "],\n \"scenarios\": [");
    for (size_t i = 0; i < r.scenarios.size(); ++i) {
        const Scenario &s = r.scenarios[i];
        std::fprintf(out, "%s\n  {\"name\": %s, \"passed\": %s,\n   \"deliveries\": [", i ? "," : "",
                     json(s.name).c_str(), s.passed() ? "true" : "false");
        for (size_t k = 0; k < s.deliveries.size(); ++k) {
            std::fprintf(out, "%s\n    ", k ? "," : "");
            print_delivery(out, s.deliveries[k]);
        }
        std::fprintf(out, "],\n   \"log\": [");
        for (size_t k = 0; k < s.log.size(); ++k) std::fprintf(out, "%s\n    %s", k ? "," : "", json(s.log[k]).c_str());
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "]}\n");
}
