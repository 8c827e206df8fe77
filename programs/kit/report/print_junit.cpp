#include "programs/kit/report/print.h"

namespace {

/* Text for XML 1.0: markup characters escaped, line ends and tabs as
   character references (an attribute keeps them only so), other control
   bytes and bytes outside ASCII (which may not be UTF-8) replaced. */
std::string xml(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break; /* kept in attributes too */
        case '\t': out += "&#9;"; break;
        default:
            if (c >= 0x20 && c < 0x7F)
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
    /* Named after the plugins' manifest ids, so that two plugins' reports
       in one CI never collide. */
    std::string suite = xml(r.suite);
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out, "<testsuites name=\"%s\" tests=\"%d\" failures=\"%d\" time=\"%s\">\n", suite.c_str(),
                 (int)r.scenarios.size(), failed, seconds_text(r.microseconds).c_str());
    std::fprintf(out,
                 "  <testsuite name=\"%s\" tests=\"%d\" failures=\"%d\" errors=\"0\" time=\"%s\" timestamp=\"%s\">\n",
                 suite.c_str(), (int)r.scenarios.size(), failed, seconds_text(r.microseconds).c_str(),
                 xml(r.timestamp).c_str());
    for (const Scenario &s : r.scenarios) {
        std::fprintf(out, "    <testcase classname=\"%s\" name=\"%s\" time=\"%s\">\n", suite.c_str(), xml(s.name).c_str(),
                     seconds_text(s.microseconds).c_str());
        if (!s.passed()) {
            std::string all;
            for (const std::string &why : s.failures) all += (all.empty() ? "" : "\n") + why;
            /* The worker's end (a crash, a hang, the process ended) or what a scenario found. */
            std::fprintf(out, "      <failure type=\"%s\" message=\"%s\">%s</failure>\n",
                         s.died_in.empty() ? "scenario" : "worker",
                         xml(all).c_str(), xml(all).c_str());
        }
        std::string text;
        for (const std::string &line : s.log) text += line + "\n";
        for (const Delivery &d : s.deliveries) {
            text += "read " + d.kind + " " + d.section + " " + d.phase + " " + status_word(d.status);
            if (d.has_view) text += " version " + d.version + " format " + std::to_string(d.format) + " " + preview(d);
            if (d.has_returned) text += " returned " + std::to_string(d.returned);
            text += "\n";
        }
        std::fprintf(out, "      <system-out>%s</system-out>\n", xml(text).c_str());
        /* Warnings where CI servers show them on a passed test too. */
        if (!s.warnings.empty() || s.warnings_not_kept) {
            std::string warnings;
            for (const std::string &w : s.warnings) warnings += "WARNING " + w + "\n";
            if (s.warnings_not_kept)
                warnings += "WARNING " + std::to_string(s.warnings_not_kept) + " more warning(s), in its log\n";
            std::fprintf(out, "      <system-err>%s</system-err>\n", xml(warnings).c_str());
        }
        std::fprintf(out, "    </testcase>\n");
    }
    std::fprintf(out, "  </testsuite>\n</testsuites>\n");
}
