/*
 * Writes the run record as JUnit XML with one suite and one testcase per scenario. Failures are
 * counted in a first pass because the totals stand in the opening tags, before the testcases. Log
 * lines and deliveries are gathered as raw text and escaped once when printed.
 */
#include "tools/kit/print.h"

namespace {

/* Text for XML 1.0: markup characters escaped, control bytes and bytes
   outside ASCII (which may not be UTF-8) replaced. */
std::string xml(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        // Quotes are escaped too because the result is also used inside attributes. Newlines and
        // tabs are kept, while a carriage return becomes a question mark.
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F))
                out += (char)c;
            else
                out += '?';
        }
    }
    return out;
}

}  // namespace

void print_junit(FILE *out, const RunRecord &r) {
    int failed = 0;
    for (const Scenario &s : r.scenarios) failed += s.passed() ? 0 : 1;
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out, "<testsuites tests=\"%d\" failures=\"%d\">\n", (int)r.scenarios.size(), failed);
    std::fprintf(out, "  <testsuite name=\"trailmark-host\" tests=\"%d\" failures=\"%d\" errors=\"0\">\n",
                 (int)r.scenarios.size(), failed);
    for (const Scenario &s : r.scenarios) {
        std::fprintf(out, "    <testcase classname=\"trailmark-host\" name=\"%s\">\n", xml(s.name).c_str());
        // The attribute takes failures[0], so a scenario that has not passed must hold at least
        // one failure. The element's body repeats that one along with the rest, one per line.
        if (!s.passed()) {
            std::string all;
            for (const std::string &why : s.failures) all += why + "\n";
            std::fprintf(out, "      <failure message=\"%s\">%s</failure>\n", xml(s.failures[0]).c_str(),
                         xml(all).c_str());
        }
        std::string text;
        for (const std::string &line : s.log) text += line + "\n";
        // Deliveries come after the whole log, not interleaved with it. The version, format and
        // preview appear only when the delivery had a view, and the return value only when there
        // was one.
        for (const Delivery &d : s.deliveries) {
            text += "read " + d.kind + " " + d.section + " " + d.phase + " " + status_word(d.status);
            if (d.has_view) text += " version " + d.version + " format " + std::to_string(d.format) + " " + preview(d);
            if (d.has_returned) text += " returned " + std::to_string(d.returned);
            text += "\n";
        }
        std::fprintf(out, "      <system-out>%s</system-out>\n    </testcase>\n", xml(text).c_str());
    }
    std::fprintf(out, "  </testsuite>\n</testsuites>\n");
}
