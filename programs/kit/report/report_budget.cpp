/*
 * Shortens each message, charges its escaped size against one running total, and counts the lines
 * that no longer fit until cut_note tells of them. The total is not given back, while the cut
 * counts start again after each note.
 */
#include "programs/kit/report/report_budget.h"

namespace {

/* The bytes a message takes at most once escaped: "&#x1b;" or "\u001b"
   for a control byte, "&quot;" for a quote. */
size_t spelled_size(const std::string &text) {
    size_t size = 0;
    for (unsigned char c : text) size += c < 0x20 || c == 0x7f || c == '"' || c == '&' || c == '<' || c == '>' ? 6 : 1;
    return size;
}

}  // namespace

void ReportBudget::keep(std::vector<std::string> &into, const std::string &line, bool failure) {
    std::string text = line.size() <= MOST_MESSAGE ? line
                                                   : line.substr(0, MOST_MESSAGE) + " ... (" +
                                                         std::to_string(line.size() - MOST_MESSAGE) + " more bytes cut)";
    // Measured on the shortened text: 4096 control bytes cost 24576, plus one for each character
    // of the tail.
    size_t cost = spelled_size(text);
    bool first_failure = failure && into.empty();
    // A refused line spends nothing, so a shorter one after it may still fit.
    if (!first_failure && spent_ + cost > MOST_IN_ALL) {
        ++cut_lines_, cut_bytes_ += line.size();
        return;
    }
    spent_ += cost;
    into.push_back(text);
}

std::string ReportBudget::cut_note() {
    if (cut_lines_ == 0) return "";
    std::string note = "trailmark-host: " + std::to_string(cut_lines_) + " more line(s), " + std::to_string(cut_bytes_) +
                       " bytes, cut: the report keeps 1 MiB of the plugins' text in all";
    cut_lines_ = cut_bytes_ = 0;
    return note;
}
