/*
 * Renders the run record for a terminal, and supplies seconds_text and preview, which the other
 * report formats share. print_text goes from the startup log and registrations through each
 * scenario to the warnings and the totals. Text that a plugin may have supplied goes through
 * printable first, while preview makes its own output printable.
 */
#include <cstdio>

#include "programs/kit/report/print.h"

std::string seconds_text(long long us) {
    char text[32];
    // Cuts and does not round: 1005099 gives 1 and 5099 / 100 = 50, padded to "1.0050". Without
    // the padding it would read as 1.50.
    std::snprintf(text, sizeof text, "%lld.%04lld", us / 1000000, us % 1000000 / 100);
    return text;
}

std::string preview(const Delivery &d) {
    if (!d.has_view) return "";
    bool text = true;
    // A quote among the bytes also forces hex, so the quotes around the text form always mark its
    // ends. An empty head counts as text and gives "".
    for (uint8_t b : d.head) text &= b >= 0x20 && b < 0x7F && b != '"';
    std::string out;
    if (text) {
        out = "\"" + std::string(d.head.begin(), d.head.end()) + "\"";
    } else {
        char pair[4];
        for (uint8_t b : d.head) std::snprintf(pair, sizeof pair, "%02x ", b), out += pair;
        if (!out.empty()) out.pop_back();
    }
    // head may hold fewer bytes than the section has; the dots say that more follow.
    if (d.length > d.head.size()) out += " ...";
    return out;
}

namespace {

/* A plugin's text on one line of the terminal: a line end, an escape
   sequence or any other control byte would forge lines of the report or
   reach the terminal, so each shows as \n, \r, \t or \xNN. Backslashes
   stay as they are: Windows paths read as paths. */
std::string printable(const std::string &text) {
    std::string out;
    char code[8];
    for (unsigned char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) std::snprintf(code, sizeof code, "\\x%02x", c), out += code;
        else out += (char)c;
    }
    return out;
}

}  // namespace

void print_warnings(FILE *out, const RunRecord &r, const char *prefix) {
    size_t count = 0;
    // Warnings that were counted but not kept are in the total too, so it can exceed the lines
    // listed.
    for (const Scenario &s : r.scenarios) count += s.warnings.size() + s.warnings_not_kept;
    if (count == 0) return;
    // An empty prefix means the text report, where a blank line sets the block apart.
    std::fprintf(out, "%s%s%lu warning(s) (--strict makes them fail):\n", *prefix ? "" : "\n", prefix, (unsigned long)count);
    for (const Scenario &s : r.scenarios) {
        for (const std::string &w : s.warnings)
            std::fprintf(out, "%sWARNING %s: %s\n", prefix, s.name.c_str(), printable(w).c_str());
        if (s.warnings_not_kept)
            std::fprintf(out, "%sWARNING %s: %lu more warning(s), in its log\n", prefix, s.name.c_str(),
                         (unsigned long)s.warnings_not_kept);
    }
}

void print_text(FILE *out, const RunRecord &r) {
    for (const std::string &line : r.startup_log) std::fprintf(out, "%s\n", printable(line).c_str());
    for (const Registration &g : r.registrations)
        std::fprintf(out, "register %s %-24s %s%s\n", g.kind.c_str(), printable(g.section).c_str(),
                     g.registered ? "registered" : "refused: ", g.reason.c_str());
    int failed = 0;
    for (const Scenario &s : r.scenarios) {
        std::fprintf(out, "\n== %s\n", s.name.c_str());
        for (const std::string &line : s.log) std::fprintf(out, "  log: %s\n", printable(line).c_str());
        for (const Delivery &d : s.deliveries) {
            std::fprintf(out, "  read %s %-24s %-7s %s", d.kind.c_str(), printable(d.section).c_str(), d.phase.c_str(),
                         status_word(d.status));
            if (d.has_view)
                std::fprintf(out, ": version %s, format %lu, %lu bytes %s", printable(d.version).c_str(), (unsigned long)d.format,
                             (unsigned long)d.length, preview(d).c_str());
            if (d.has_returned) std::fprintf(out, ", returned %d", d.returned);
            std::fprintf(out, "\n");
        }
        // Only the first failure is shown, so a scenario that did not pass must have at least one.
        if (s.passed())
            std::fprintf(out, "PASS %s (%s s)\n", s.name.c_str(), seconds_text(s.microseconds).c_str());
        else
            std::fprintf(out, "FAIL %s: %s\n", s.name.c_str(), printable(s.failures[0]).c_str());
        failed += s.passed() ? 0 : 1;
    }
    print_warnings(out, r, "");
    std::fprintf(out, "\n%d scenario(s) passed, %d failed, in %s s\n", (int)r.scenarios.size() - failed, failed,
                 seconds_text(r.microseconds).c_str());
}
