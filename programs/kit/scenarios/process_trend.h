/* long-play's watch on the process: its private bytes and handle count
   after each round, and whether they grow steadily, as a leak in a
   writer or reader does, which a player's long session then runs out of. */
#ifndef TRAILMARK_TOOLS_KIT_PROCESS_TREND_H
#define TRAILMARK_TOOLS_KIT_PROCESS_TREND_H

#include <cstdint>
#include <string>
#include <vector>

/* Judged only over this many rounds or more; the first quarter of them
   (the plugins' and the heap's start) is left out of the judgement. */
const uint32_t TREND_MIN_ROUNDS = 8;
/* Memory grows steadily when, from the end of that first quarter to the
   last round, the private bytes grew by at least TREND_MEMORY_BYTES and
   by at least TREND_MEMORY_PER_ROUND a round on average (well above the
   kit's own record of the rounds), and grew in both halves of those rounds. */
const uint64_t TREND_MEMORY_BYTES = 4u << 20, TREND_MEMORY_PER_ROUND = 128u << 10;
/* Handles grow steadily when their count, or the highest number of a few
   new handles,
   grew by at least TREND_HANDLES and by at least one every other round,
   in both halves likewise. */
const uint32_t TREND_HANDLES = 16;

struct ProcessSample {
    bool known = false; /* the process could be measured */
    uint64_t private_bytes = 0;
    uint32_t handles = 0;      /* the system's count (0 where it gives none) */
    uint32_t handle_probe = 0; /* the highest number of a few new handles, which rises as handles stay open */
};
/* This process now (process_sample.cpp, Windows). */
ProcessSample process_sample();

/* The samples after each round, round 1 first; the judgement is plain
   C++, also built for the linux32 tests. */
class ProcessTrend {
  public:
    void add(const ProcessSample &sample) { samples_.push_back(sample); }
    /* The lines to note, and a failure for each steady growth. */
    void judge(std::vector<std::string> *notes, std::vector<std::string> *failures) const;

  private:
    std::vector<ProcessSample> samples_;
};

#endif
