/*
 * Runs the kit's scenario steps and holds the save, restore and load routines they share.
 * scenario_plans picks from the options which steps make up each scenario and which build runs
 * each; run_step finds a step by name in STEPS, makes sure its files are fresh and runs it. The
 * shared routines drive the simulated game, and the watch adds writer and reader calls to the
 * Scenario's writes and deliveries. Checks therefore remember a list's size before an action and
 * look only at the entries added since.
 */
#include "programs/kit/scenarios/scenarios.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "simgame/host_images.h"
#include "programs/kit/workers/callback_tracker.h"
#include "programs/kit/report/files.h"
#include "programs/kit/report/fresh_file.h"
#include "programs/kit/scenarios/capacity_use.h"
#include "programs/kit/scenarios/host_check.h"
#include "programs/kit/scenarios/insist.h"
#include "programs/kit/scenarios/long_play.h"
#include "programs/kit/scenarios/new_career.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/other_plugins.h"
#include "programs/kit/scenarios/round_trip.h"
#include "programs/kit/scenarios/two_builds.h"
#include "programs/kit/fences/native_watch.h"
#include "programs/kit/fuzz/reader_fuzz.h"
#include "programs/kit/scenarios/watch.h"

namespace {

/* What a scenario works with. */
struct Setting {
    // References, not copies: run_step builds the Setting from its own arguments, which outlive
    // the step.
    const Options &options;
    const std::string &trailmark_dir, &folder;
};
// Indexed by KIND_RP4 and KIND_GST, so the order here must follow those values.
const char *const KIND[] = {"rp4", "gst"};
enum { CAREER_CLOSE = 0, GHOST_CLOSE = 1 };

void note(Scenario &s, const std::string &line) { s.log.push_back("trailmark-host: " + line); }

/* Every reader call of that kind and phase since `from` must have brought
   `present_status` for a section in `saved` and `other_status` otherwise. */
void expect_readers(Scenario &s, size_t from, int kind, const char *phase, const Names &saved, int present_status,
                    int other_status) {
    // Judges only the calls that were made. A reader that was never called leaves no delivery and
    // passes here unnoticed.
    for (size_t i = from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        if (d.kind != KIND[kind] || d.phase != phase) continue;
        int want = saved.count(d.section) ? present_status : other_status;
        if (d.status != want)
            fail(s, std::string(KIND[kind]) + " reader \"" + d.section + "\" got " + status_word(d.status) + " in the " +
                        phase + ", expected " + status_word(want));
    }
}

// Sets all three words at once, with the skip word back at 0 each time, so no save inherits a
// value from an earlier one.
void set_host_words(uint32_t defer_a, uint32_t defer_b) {
    put_word(sim_at(HOST_SAVE_SKIP_WORD), 0);
    put_word(sim_at(HOST_DEFER_WORD_A), defer_a);
    put_word(sim_at(HOST_DEFER_WORD_B), defer_b);
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::string base_name(const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); }

/* --strict: warnings fail the scenario. */
bool strict;
/* No line per saved file: long play saves hundreds. */
bool quiet_files;

/* What the game's save stalls on: a slow writer, a big block; and its
   restore or load: a slow reader. */
const long SLOW_WRITER_US = 10000, BIG_BLOCK = 256 * 1024, SLOW_READER_US = 10000;

// Under --strict the text becomes a failure and is not also listed in s.warnings.
void warn(Scenario &s, const std::string &what) {
    if (strict) {
        fail(s, what + " (--strict)");
        return;
    }
    note(s, "WARNING " + what);
    s.warnings.push_back(what);
}

/* The file just saved, and the warnings about its block and the writer
   calls since writes_from. */
void show_file(Scenario &s, const std::string &path, uint32_t native, size_t writes_from) {
    // native is the size of the game's own part, so size - native is the block. A file without a
    // block shows 0 behind.
    long size = (long)file_size(path); /* the game's files stay far below 2 GiB */
    char line[200];
    std::snprintf(line, sizeof line, "%s: %ld bytes, %lu native, %ld behind", base_name(path).c_str(), size,
                  (unsigned long)native, size - (long)native);
    if (!quiet_files) note(s, line);
    // A block of exactly 262144 bytes gives no warning; one byte more does.
    if (size - (long)native > BIG_BLOCK) {
        std::snprintf(line, sizeof line, "%s: a block of %ld bytes, above 256 KiB: the game's save waits while it is written",
                      base_name(path).c_str(), size - (long)native);
        warn(s, line);
    }
    for (size_t i = writes_from; i < s.writes.size(); ++i) {
        const WriterCall &w = s.writes[i];
        /* Timed without the kit's stand-in, the first call's time holds
           trailmark's preparation of the block (under Wine on an emulated
           CPU alone some 10 ms): not the writer's. */
        if (w.microseconds <= SLOW_WRITER_US || w.first_in_save) continue;
        // Tenths are cut, not rounded: 12345 microseconds print as 12.3 ms.
        std::snprintf(line, sizeof line, "%s writer \"%s\" took %ld.%ld ms, more than 10 ms: the game's save waits for it",
                      w.kind.c_str(), w.section.c_str(), w.microseconds / 1000, w.microseconds / 100 % 10);
        warn(s, line);
    }
}

/* The reader calls since `from` that the game's restore or load waited for. */
void show_slow_readers(Scenario &s, size_t from) {
    // Unlike with the writers, the first call is not excused here: each delivery over the limit
    // gives its own warning, so a GST reader slow in both probe and commit is named twice.
    char line[200];
    for (size_t i = from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        if (d.microseconds <= SLOW_READER_US) continue;
        std::snprintf(line, sizeof line, "%s reader \"%s\" took %ld.%ld ms in the %s, more than 10 ms: the game's %s waits for it",
                      d.kind.c_str(), d.section.c_str(), d.microseconds / 1000, d.microseconds / 100 % 10, d.phase.c_str(),
                      d.kind == "gst" ? "load" : "restore");
        warn(s, line);
    }
}

}  // namespace

/* An RP4 save through the game's save routine; the sections its block holds. */
Names save_rp4(Scenario &s, const std::string &path, int close, uint32_t defer_a, uint32_t defer_b) {
    // Must precede the save: it asks the plugins for sample state, which the writers are then to
    // put into the block.
    host_check_save(s, KIND_RP4);
    fill_rp4_image(1);
    set_host_words(defer_a, defer_b);
    watch_new_save();
    // Zeroed so that closes from an earlier save do not count towards this one.
    sim_record().closes = 0;
    size_t writes_from = s.writes.size();
    track_save(KIND_RP4, base_name(path));
    sim_rp4_save(path, close);
    track_idle("");
    // Cleared as soon as the save is done, so a following GST save or restore does not run with
    // this save's defer words.
    set_host_words(0, 0);
    show_file(s, path, RP4_BASE_SIZE, writes_from);
    insist_after_save(s, KIND_RP4, writes_from, base_name(path));
    int closes = watch_tally().closes_before_rp4_writers;
    // Only these exact values defer, 1 in the first word or 4 in the second; the table in
    // rp4_deferred uses the same two.
    bool deferred = defer_a == 1 || defer_b == 4;
    // A negative value gives no moment to judge, so neither the note nor the check is made.
    // Otherwise a deferred save needs exactly one close before the writers, and any other save
    // none.
    if (closes >= 0) {
        note(s, closes ? "the RP4 writers ran at the close" : "the RP4 writers ran right after the base write");
        if (closes != (deferred ? 1 : 0))
            fail(s, deferred ? "the block was built before the close although a defer word was set"
                             : "the block waited for the close although no defer word was set");
    }
    return watch_tally().saved(KIND_RP4);
}

/* A GST capture and save; *native is the file's native size. */
Names save_gst(Scenario &s, const std::string &path, uint32_t *native) {
    host_check_save(s, KIND_GST);
    *native = fill_gst_image(3, 4);
    // Starts the watch's tally anew before the capture, so that the names returned at the end
    // belong to this save alone.
    watch_new_save();
    size_t writes_from = s.writes.size();
    track_save(KIND_GST, base_name(path));
    // The capture comes before the file is written, and both run under the same track_save, so a
    // callback in either is put down to this file.
    sim_gst_capture();
    sim_gst_save(path, *native);
    track_idle("");
    show_file(s, path, *native, writes_from);
    insist_after_save(s, KIND_GST, writes_from, base_name(path));
    return watch_tally().saved(KIND_GST);
}

void restore_rp4(Scenario &s, const std::string &path, const Names &saved, int present_status, int other_status) {
    // Remembered before the restore, so the four checks below judge this restore's calls and not
    // those of earlier ones in the scenario.
    size_t from = s.deliveries.size();
    // The expectation is handed over before the game runs, while track_idle ends it afterwards.
    // Anything the plugins do outside that span is not counted as part of the restore.
    track_delivery(KIND_RP4, "restore", base_name(path), saved, present_status, other_status);
    sim_rp4_restore(path);
    track_idle("");
    expect_readers(s, from, KIND_RP4, "restore", saved, present_status, other_status);
    insist_after_delivery(s, KIND_RP4, from);
    show_slow_readers(s, from);
    host_check(s, "restore", KIND_RP4, s.deliveries, from);
}

/* A GST load; the readers of sections in the block get them in the probe
   and at the commit. */
void load_gst(Scenario &s, const std::string &path, uint32_t native, const Names &saved, int32_t told_expected,
              bool with_block) {
    size_t from = s.deliveries.size();
    // Without a block the readers are first called at the commit. A block, even one holding only
    // another plugin's section, brings them into the probe before that.
    track_delivery(KIND_GST, saved.empty() && !with_block ? "commit" : "probe", base_name(path), saved, STATUS_PRESENT,
                   STATUS_ABSENT);
    int32_t told = sim_gst_load(path);
    char line[120];
    std::snprintf(line, sizeof line, "GST load: the game was told %ld bytes", (long)told);
    note(s, line);
    // After giving the load up the game still reaches its commit point, so it is run here by hand.
    // No section may arrive there, hence the empty set of names.
    if (told == -1) {
        note(s, "the game gave the load up and passes its GST commit point");
        track_delivery(KIND_GST, "commit", base_name(path), Names{}, STATUS_PRESENT, STATUS_ABSENT);
        sim_gst_commit();
    }
    track_idle("");
    if (told != told_expected) {
        std::snprintf(line, sizeof line, "the GST load told the game %ld bytes, expected %ld", (long)told,
                      (long)told_expected);
        fail(s, line);
    }
    Names none;
    expect_readers(s, from, KIND_GST, "probe", saved, STATUS_PRESENT, STATUS_ABSENT);
    // The commit brings the saved sections only if the game was told the full native size. After a
    // load given up with -1, every reader must get its section as absent here.
    expect_readers(s, from, KIND_GST, "commit", told == (int32_t)native ? saved : none, STATUS_PRESENT, STATUS_ABSENT);
    insist_after_delivery(s, KIND_GST, from);
    show_slow_readers(s, from);
    host_check(s, "load", KIND_GST, s.deliveries, from);
}

namespace {

// The pattern of the round trips: note the size of writes, save, note the size of deliveries,
// restore. insist_round_trip gets both positions and can set what was written against what was
// delivered.
void rp4_roundtrip(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string path = file_in(folder, "rp4-roundtrip.rp4");
    size_t writes_from = s.writes.size();
    Names saved = save_rp4(s, path, CAREER_CLOSE, 0, 0);
    size_t deliveries_from = s.deliveries.size();
    restore_rp4(s, path, saved, STATUS_PRESENT, STATUS_ABSENT);
    insist_round_trip(s, KIND_RP4, writes_from, deliveries_from);
}

void rp4_deferred(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    struct Defer {
        const char *file, *what;
        uint32_t word_a, word_b;
        int close;
    } const defers[] = {{"rp4-deferred-a.rp4", "first defer word set: append at the career close", 1, 0, CAREER_CLOSE},
                        {"rp4-deferred-b.rp4", "second defer word set: append at the ghost close", 0, 4, GHOST_CLOSE}};
    for (const Defer &d : defers) {
        note(s, d.what);
        std::string path = file_in(folder, d.file);
        size_t writes_from = s.writes.size();
        Names saved = save_rp4(s, path, d.close, d.word_a, d.word_b);
        size_t deliveries_from = s.deliveries.size();
        restore_rp4(s, path, saved, STATUS_PRESENT, STATUS_ABSENT);
        insist_round_trip(s, KIND_RP4, writes_from, deliveries_from);
    }
}

void gst_roundtrip(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string path = file_in(folder, "gst-roundtrip.gst");
    uint32_t native = 0;
    size_t writes_from = s.writes.size();
    Names saved = save_gst(s, path, &native);
    size_t deliveries_from = s.deliveries.size();
    // An intact file must have the game told exactly the native size that save_gst reported,
    // without the block's bytes.
    load_gst(s, path, native, saved, (int32_t)native);
    insist_round_trip(s, KIND_GST, writes_from, deliveries_from);
}

// The other plugin's files do carry a block. They belong here because this run's readers must see
// the same as with none: their section absent.
void no_block(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    new_career(s, file_in(folder, "no-block.rp4"), file_in(folder, "no-block.gst"));
    other_plugins_files(s, folder);
}

void damaged(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string rp4 = file_in(folder, "damaged.rp4"), gst = file_in(folder, "damaged.gst");
    // If no section was saved there is no block, and the file's last byte would be the game's own.
    // The file is then left as it is and the readers are expected to get absent.
    bool rp4_block = !save_rp4(s, rp4, CAREER_CLOSE, 0, 0).empty();
    if (rp4_block && !flip_byte(rp4, file_size(rp4) - 1)) fail(s, "cannot change a byte of damaged.rp4");
    note(s, rp4_block ? "damaged.rp4: last byte of the block inverted" : "damaged.rp4: no block was saved to damage");
    // With no names passed as saved, the last argument is the status expected of every reader:
    // invalid for the whole block, though only one byte changed.
    restore_rp4(s, rp4, Names{}, STATUS_PRESENT, rp4_block ? STATUS_INVALID : STATUS_ABSENT);

    uint32_t native = 0;
    bool gst_block = !save_gst(s, gst, &native).empty();
    if (gst_block && !flip_byte(gst, file_size(gst) - 1)) fail(s, "cannot change a byte of damaged.gst");
    note(s, gst_block ? "damaged.gst: last byte of the block inverted" : "damaged.gst: no block was saved to damage");
    // A damaged block must make the game give the load up, told as -1; load_gst then runs the
    // commit itself.
    load_gst(s, gst, native, Names{}, gst_block ? -1 : (int32_t)native);
}

/* Each step with the files it saves into the run's folder. */
struct Step {
    // run_step looks the step up by this name, so it must match the one scenario_plans uses.
    // Unused places in files are null and are skipped.
    const char *name;
    void (*run)(Scenario &, const Setting &);
    const char *files[4];
};
// The restore steps of upgrade and downgrade list no files: they read what their save step left,
// and a listed file is put through fresh_file before the step runs.
const Step STEPS[] = {
    {"rp4-roundtrip", rp4_roundtrip, {"rp4-roundtrip.rp4"}},
    {"rp4-deferred", rp4_deferred, {"rp4-deferred-a.rp4", "rp4-deferred-b.rp4"}},
    {"gst-roundtrip", gst_roundtrip, {"gst-roundtrip.gst"}},
    {"no-block", no_block, {"no-block.rp4", "no-block.gst", OTHER_PLUGIN_RP4, OTHER_PLUGIN_GST}},
    {"damaged", damaged, {"damaged.rp4", "damaged.gst"}},
    {"upgrade-save", [](Scenario &s, const Setting &at) { save_half(s, at.options, at.folder, "upgrade"); },
     {"upgrade.rp4", "upgrade.gst", "upgrade-saved.txt"}},
    {"upgrade-restore", [](Scenario &s, const Setting &at) { upgrade_restore(s, at.options, at.folder); }, {}},
    {"downgrade-save", [](Scenario &s, const Setting &at) { save_half(s, at.options, at.folder, "downgrade"); },
     {"downgrade.rp4", "downgrade.gst", "downgrade-saved.txt"}},
    {"downgrade-restore", [](Scenario &s, const Setting &at) { downgrade_restore(s, at.options, at.folder); }, {}},
    {"long-play",
     [](Scenario &s, const Setting &at) {
         // Silences only the line for each file. Warnings about big blocks and slow writers still
         // come through, and the flag is put back for whatever runs next.
         quiet_files = true;
         long_play(s, at.options, at.folder);
         quiet_files = false;
     },
     {"long-play.rp4", "long-play.gst", "long-play-new.rp4", "long-play-new.gst"}},
    /* Its files are named by the worker's process id, made anew there. */
    {"reader-fuzz", [](Scenario &s, const Setting &at) { reader_fuzz(s, at.options); }, {}}};

}  // namespace

// The order of the plans is the order returned to the caller. Without --then there is only one
// build, so the steps outside upgrade and downgrade run with OLDER.
std::vector<ScenarioPlan> scenario_plans(const Options &o) {
    std::vector<ScenarioPlan> plans;
    /* --replay runs the one reader-fuzz case its file keeps. */
    if (!o.replay.empty()) return {{"reader-fuzz", {{"reader-fuzz", OLDER}}}};
    for (const char *name : {"rp4-roundtrip", "rp4-deferred", "gst-roundtrip", "no-block", "damaged"})
        plans.push_back({name, {{name, OLDER}}});
    if (!o.then.empty()) {
        // The two scenarios mirror each other: in the first the older build saves and the newer
        // restores, in the second the newer saves and the older restores. The save step must come
        // first, as the restore reads its files.
        plans.push_back({"upgrade", {{"upgrade-save", OLDER}, {"upgrade-restore", NEWER}}});
        plans.push_back({"downgrade", {{"downgrade-save", NEWER}, {"downgrade-restore", OLDER}}});
    }
    // A count of 0 leaves the scenario out altogether.
    if (o.saves > 0) plans.push_back({"long-play", {{"long-play", OLDER}}});
    if (o.fuzz > 0) plans.push_back({"reader-fuzz", {{"reader-fuzz", OLDER}}});
    return plans;
}

// Returns whether the step's name is known, not whether it passed: failures are kept in s, and a
// file that cannot be made fresh still returns true. The settings shared by the checks are all put
// in place before the step starts.
bool run_step(const std::string &step, const Options &o, const std::string &trailmark_dir, const std::string &folder,
              Scenario &s) {
    const Setting setting{o, trailmark_dir, folder};
    strict = o.strict;
    insist_allow_empty(o.allow_empty);
    // A given seed is used as it is. Otherwise the shift binds before the xor, so the process id
    // goes into the upper bits (id 3 adds 0x30000) and processes started in the same tick can
    // still differ.
    shape_start(o.seed_given ? o.seed : (uint32_t)(GetTickCount() ^ GetCurrentProcessId() << 16));
    native_watch_allow(o.allow_native_write);
    // The step's name alone does not tell its build, so it is looked up in the plans made from the
    // same options. A step in none of them leaves the setting as it was.
    for (const ScenarioPlan &plan : scenario_plans(o))
        for (const ScenarioStep &planned : plan.steps)
            if (planned.step == step) host_check_newer_build(planned.build == NEWER);
    for (const Step &entry : STEPS) {
        if (step != entry.name) continue;
        // Each file is checked before the step runs, and the first that fails ends it, so a file
        // left by an earlier run is not taken for this one's.
        std::string why;
        for (const char *file : entry.files)
            if (file != nullptr && !fresh_file(file_in(folder, file), &why)) {
                fail(s, why);
                return true;
            }
        entry.run(s, setting);
        track_idle("");
        std::vector<std::string> warnings;
        // Called after the step, when s holds all its calls. Its warnings go through warn, so
        // --strict turns them into failures too.
        std::string use = capacity_use(s, &warnings);
        if (!use.empty()) note(s, use);
        for (const std::string &w : warnings) warn(s, w);
        return true;
    }
    return false;
}
