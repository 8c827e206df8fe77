/*
 * Runs rounds of save, restore and checks on the same two files, first RP4 and then GST, until the
 * asked number is reached or a round adds a failure. Each round feeds the block sizes, the slowest
 * calls and a process sample into running totals. Those totals are judged and noted at the end,
 * after a stopped run too, so a failure still comes with its figures.
 */
#include "programs/kit/scenarios/long_play.h"

#include <cstdio>

#include "simgame/host_images.h"
#include "trailmark_sections.h"
#include "programs/kit/report/files.h"
#include "programs/kit/scenarios/insist.h"
#include "programs/kit/scenarios/new_career.h"
#include "programs/kit/scenarios/process_trend.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/round_trip.h"
#include "programs/kit/scenarios/watch.h"

namespace {

const char *const KIND[] = {"rp4", "gst"};

void note(Scenario &s, const char *line) { s.log.push_back(std::string("trailmark-host: ") + line); }

/* One kind's block over the rounds. */
struct Growth {
    // A first of -1 marks a kind that has had no round, which the report then leaves out.
    long first = -1, last = 0, most = 0;
    uint32_t most_at = 0;
    void add(long size, uint32_t round) {
        if (first < 0) first = size;
        last = size;
        // Strictly greater, so most_at names the earliest round that reached the largest size.
        if (size > most) most = size, most_at = round;
    }
};

/* The slowest writer call so far. */
struct Slowest {
    // Starts below zero so that even a call of 0 microseconds is taken.
    long microseconds = -1;
    std::string what;
    uint32_t round = 0;
};

void time_writers(const Scenario &s, size_t from, uint32_t round, Slowest *slowest) {
    for (size_t i = from; i < s.writes.size(); ++i) {
        const WriterCall &w = s.writes[i];
        // The first writer's time may hold trailmark's own preparation, so it would not be a fair
        // measure of the writer. Equal times keep the earlier call.
        if (w.first_in_save || w.microseconds <= slowest->microseconds) continue;
        slowest->microseconds = w.microseconds;
        slowest->what = w.kind + " writer \"" + w.section + "\"";
        slowest->round = round;
    }
}

/* The rounds walk through the shapes, one each in turn. */
const Shape WALK[] = {SHAPE_TYPICAL, SHAPE_LARGEST, SHAPE_EMPTY, SHAPE_RANDOM};

void time_readers(const Scenario &s, size_t from, uint32_t round, Slowest *slowest) {
    for (size_t i = from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        // An untimed call carries -1, which cannot pass the starting -1.
        if (d.microseconds <= slowest->microseconds) continue;
        slowest->microseconds = d.microseconds;
        slowest->what = d.kind + " reader \"" + d.section + "\" in the " + d.phase;
        slowest->round = round;
    }
}

}  // namespace

void long_play(Scenario &s, const Options &o, const std::string &folder) {
    std::string rp4 = file_in(folder, "long-play.rp4"), gst = file_in(folder, "long-play.gst");
    Growth growth[2];
    Slowest slowest, slowest_reader;
    ProcessTrend trend;
    char line[300];
    std::snprintf(line, sizeof line,
                  "the rounds ask for the shapes typical, largest, empty and random in turn; seeds from %lu (--seed %lu "
                  "asks for the same)",
                  (unsigned long)shape_run_seed(), (unsigned long)shape_run_seed());
    note(s, line);
    uint32_t round = 1;
    for (; round <= o.saves; ++round) {
        // Rounds count from 1: round 1 asks for typical, round 4 for random, round 5 for typical
        // again.
        shape_use(WALK[(round - 1) % (sizeof WALK / sizeof WALK[0])]);
        // These marks set this round's calls and failures apart from those of earlier rounds,
        // which stay in the same lists.
        size_t failures = s.failures.size(), writes_from = s.writes.size(), deliveries_from;
        Names saved = save_rp4(s, rp4, 0, 0, 0);
        // Taken after the save, so that the timing and the round trip check look at the restore's
        // reader calls alone.
        deliveries_from = s.deliveries.size();
        restore_rp4(s, rp4, saved, STATUS_PRESENT, STATUS_ABSENT);
        time_readers(s, deliveries_from, round, &slowest_reader);
        insist_round_trip(s, KIND_RP4, writes_from, deliveries_from);
        // The block is what the file holds beyond RP4_BASE_SIZE; for the GST file it is what lies
        // beyond native.
        growth[KIND_RP4].add((long)file_size(rp4) - (long)RP4_BASE_SIZE, round);
        time_writers(s, writes_from, round, &slowest);

        uint32_t native = 0;
        writes_from = s.writes.size();
        saved = save_gst(s, gst, &native);
        deliveries_from = s.deliveries.size();
        load_gst(s, gst, native, saved, (int32_t)native);
        time_readers(s, deliveries_from, round, &slowest_reader);
        insist_round_trip(s, KIND_GST, writes_from, deliveries_from);
        growth[KIND_GST].add((long)file_size(gst) - (long)native, round);
        time_writers(s, writes_from, round, &slowest);
        trend.add(process_sample());

        // Compared only here, so a round whose RP4 half failed still runs its GST half before the
        // play stops.
        if (s.failures.size() == failures) continue;
        std::snprintf(line, sizeof line, "long play stopped at its save %lu of %lu: what failed there is above",
                      (unsigned long)round, (unsigned long)o.saves);
        fail(s, line);
        break;
    }
    // The walk may have stopped at any shape, so the saves after it are set back to the typical
    // one.
    shape_use(SHAPE_TYPICAL);
    // Only a loop that ran out gets past o.saves: three good rounds leave round at 4, while a
    // break in the third leaves it at 3 and skips the new career.
    if (round > o.saves) {
        std::snprintf(line, sizeof line, "%lu saves and restores of each kind in one process", (unsigned long)o.saves);
        note(s, line);
        /* The player starts a new career: what the readers kept of the
           last one must go. */
        note(s, "a new career: files without a block, restored and loaded");
        // Counted afresh, so that the closing failure is added only for what the new career itself
        // brought.
        size_t failures = s.failures.size();
        new_career(s, file_in(folder, "long-play-new.rp4"), file_in(folder, "long-play-new.gst"));
        if (s.failures.size() != failures) fail(s, "long play failed in the new career after its last save: what failed there is above");
    }
    for (int kind : {KIND_RP4, KIND_GST}) {
        const Growth &g = growth[kind];
        if (g.first < 0) continue;
        std::snprintf(line, sizeof line, "%s block: %ld bytes at save 1, %ld at the last; largest %ld, at save %lu",
                      KIND[kind], g.first, g.last, g.most, (unsigned long)g.most_at);
        note(s, line);
    }
    std::vector<std::string> notes, growths;
    trend.judge(&notes, &growths);
    for (const std::string &n : notes) note(s, n.c_str());
    // Growth found by the trend fails the scenario even when each round passed; its notes are only
    // logged.
    for (const std::string &g : growths) fail(s, g);
    // Still -1 when no writer call counted, for example when each was the first in its save.
    if (slowest.microseconds >= 0) {
        // Whole milliseconds and a padded remainder: 12045 microseconds print as 12.045 ms.
        std::snprintf(line, sizeof line, "slowest writer call: %s, %ld.%03ld ms, at save %lu", slowest.what.c_str(),
                      slowest.microseconds / 1000, slowest.microseconds % 1000, (unsigned long)slowest.round);
        note(s, line);
    }
    if (slowest_reader.microseconds >= 0) {
        std::snprintf(line, sizeof line, "slowest reader call: %s, %ld.%03ld ms, at save %lu", slowest_reader.what.c_str(),
                      slowest_reader.microseconds / 1000, slowest_reader.microseconds % 1000,
                      (unsigned long)slowest_reader.round);
        note(s, line);
    }
}
