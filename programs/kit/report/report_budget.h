/* What the report keeps of the plugins' text (their log lines, failure
   messages and printed output), so that no plugin can make a report that
   CI readers refuse: each message up to 4 KiB, all of them together up to
   1 MiB as the JSON and JUnit files spell them (a control byte takes six),
   and each scenario's first failure whatever the total, so that no verdict
   is lost. Every report file stays under 4 MiB. What is cut is counted and
   said where it was cut. */
#ifndef TRAILMARK_TOOLS_KIT_REPORT_BUDGET_H
#define TRAILMARK_TOOLS_KIT_REPORT_BUDGET_H

#include <cstddef>
#include <string>
#include <vector>

class ReportBudget {
  public:
    static const size_t MOST_MESSAGE = 4096;
    static const size_t MOST_IN_ALL = 1 << 20;

    /* Adds line to into, shortened, or counts it as cut. A failure is
       kept when into holds none yet. */
    void keep(std::vector<std::string> &into, const std::string &line, bool failure);
    /* The line that says what was cut since the last call, or "". */
    std::string cut_note();

  private:
    size_t spent_ = 0, cut_lines_ = 0, cut_bytes_ = 0;
};

#endif
