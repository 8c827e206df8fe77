/*
 * Runs the chosen scenarios against the simulated game and records in each Scenario what happened
 * and what went wrong. Most of them save a file through the game's routines, load it again and
 * compare the status each reader got with the set of sections the save wrote. The helpers rely on
 * order: the number of deliveries is noted before a load, so that the checks after it see that
 * load's reader calls alone. run_scenarios attaches a Scenario to the watcher before running it
 * and detaches it afterwards.
 */
#include "tools/kit/scenarios.h"

#include <cstdio>
#include <set>

#include "simgame/host_images.h"
#include "tools/kit/files.h"
#include "tools/kit/host_check.h"
#include "tools/kit/reader_fuzz.h"
#include "tools/kit/upgrade_process.h"
#include "tools/kit/watch.h"

namespace {

using Names = std::set<std::string>;

/* What a scenario works with. */
struct Setting {
    // References only, so a Setting must not outlive the arguments of run_scenarios it is made
    // from.
    const Options &options;
    const std::string &trailmark_dir, &folder;
};
// Indexed with KIND_RP4 and KIND_GST, so the order here must match those constants.
const char *const KIND[] = {"rp4", "gst"};
enum { CAREER_CLOSE = 0, GHOST_CLOSE = 1 };

void note(Scenario &s, const std::string &line) { s.log.push_back("trailmark-host: " + line); }

/* Every reader call of that kind and phase since `from` must have brought
   `present_status` for a section in `saved` and `other_status` otherwise. */
void expect_readers(Scenario &s, size_t from, int kind, const char *phase, const Names &saved, int present_status,
                    int other_status) {
    // Judges the calls that were made; a section whose reader was not called adds no failure here.
    for (size_t i = from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        if (d.kind != KIND[kind] || d.phase != phase) continue;
        int want = saved.count(d.section) ? present_status : other_status;
        if (d.status != want)
            fail(s, std::string(KIND[kind]) + " reader \"" + d.section + "\" got " + status_word(d.status) + " in the " +
                        phase + ", expected " + status_word(want));
    }
}

// The skip word is cleared on each call, whatever the defer words are set to.
void set_host_words(uint32_t defer_a, uint32_t defer_b) {
    put_word(sim_at(HOST_SAVE_SKIP_WORD), 0);
    put_word(sim_at(HOST_DEFER_WORD_A), defer_a);
    put_word(sim_at(HOST_DEFER_WORD_B), defer_b);
}

void show_file(Scenario &s, const std::string &path, uint32_t native) {
    long long size = file_size(path);
    char line[160];
    // Shows the name without its folder; if there is no separator, npos + 1 wraps to 0 and the
    // whole path is shown. "Behind" is what follows the native bytes: 1500 bytes with 1200 native
    // leave 300.
    std::snprintf(line, sizeof line, "%s: %lld bytes, %lu native, %lld behind", path.substr(path.find_last_of("\\/") + 1).c_str(),
                  size, (unsigned long)native, size - (long long)native);
    note(s, line);
}

/* An RP4 save through the game's save routine; the sections its block holds. */
Names save_rp4(Scenario &s, const std::string &path, int close, uint32_t defer_a, uint32_t defer_b) {
    fill_rp4_image(1);
    set_host_words(defer_a, defer_b);
    watch_new_save();
    sim_record().closes = 0;
    sim_rp4_save(path, close);
    // Back to 0 once the save is done, so that the defer words do not carry over into the next
    // save or load.
    set_host_words(0, 0);
    show_file(s, path, RP4_BASE_SIZE);
    int closes = watch_tally().closes_before_rp4_writers;
    // Word A counts as set at 1, word B at 4. The pairs (1, 0) and (0, 4) therefore expect exactly
    // one close before the writers, (0, 0) expects none. A negative tally is not judged at all.
    bool deferred = defer_a == 1 || defer_b == 4;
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
    *native = fill_gst_image(3, 4);
    watch_new_save();
    sim_gst_capture();
    sim_gst_save(path, *native);
    show_file(s, path, *native);
    return watch_tally().saved(KIND_GST);
}

// Sections in saved must reach their restore reader with present_status, all others with
// other_status; a caller that expects nothing from the file passes an empty set.
void restore_rp4(Scenario &s, const std::string &path, const Names &saved, int present_status, int other_status) {
    size_t from = s.deliveries.size();
    sim_rp4_restore(path);
    expect_readers(s, from, KIND_RP4, "restore", saved, present_status, other_status);
    host_check(s, "restore");
}

/* A GST load; the readers of sections in the block get them in the probe
   and at the commit. */
void load_gst(Scenario &s, const std::string &path, uint32_t native, const Names &saved, int32_t told_expected) {
    size_t from = s.deliveries.size();
    int32_t told = sim_gst_load(path);
    char line[120];
    std::snprintf(line, sizeof line, "GST load: the game was told %ld bytes", (long)told);
    note(s, line);
    // After a refused load the commit point is passed here by hand, before the checks, so that the
    // commit readers' calls are among the deliveries checked below.
    if (told == -1) {
        note(s, "the game gave the load up and passes its GST commit point");
        sim_gst_commit();
    }
    if (told != told_expected) {
        std::snprintf(line, sizeof line, "the GST load told the game %ld bytes, expected %ld", (long)told,
                      (long)told_expected);
        fail(s, line);
    }
    Names none;
    expect_readers(s, from, KIND_GST, "probe", saved, STATUS_PRESENT, STATUS_ABSENT);
    // The commit may bring the sections only when the game was told the native size. With 2000
    // native bytes, told 2000 checks against saved; told -1 checks against the empty set, so each
    // commit reader must get absent.
    expect_readers(s, from, KIND_GST, "commit", told == (int32_t)native ? saved : none, STATUS_PRESENT, STATUS_ABSENT);
    host_check(s, "load");
}

void rp4_roundtrip(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string path = file_in(folder, "rp4-roundtrip.rp4");
    Names saved = save_rp4(s, path, CAREER_CLOSE, 0, 0);
    restore_rp4(s, path, saved, STATUS_PRESENT, STATUS_ABSENT);
}

void rp4_deferred(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    struct Defer {
        const char *file, *what;
        uint32_t word_a, word_b;
        int close;
    } const defers[] = {{"rp4-deferred-a.rp4", "first defer word set: append at the career close", 1, 0, CAREER_CLOSE},
                        {"rp4-deferred-b.rp4", "second defer word set: append at the ghost close", 0, 4, GHOST_CLOSE}};
    // Each round has its own file and pairs a defer word with the kind of close that goes with it;
    // save_rp4 checks the moment the block was built, restore_rp4 that it still reads back.
    for (const Defer &d : defers) {
        note(s, d.what);
        std::string path = file_in(folder, d.file);
        Names saved = save_rp4(s, path, d.close, d.word_a, d.word_b);
        restore_rp4(s, path, saved, STATUS_PRESENT, STATUS_ABSENT);
    }
}

void gst_roundtrip(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string path = file_in(folder, "gst-roundtrip.gst");
    uint32_t native = 0;
    Names saved = save_gst(s, path, &native);
    load_gst(s, path, native, saved, (int32_t)native);
}

void no_block(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string rp4 = file_in(folder, "no-block.rp4"), gst = file_in(folder, "no-block.gst");
    fill_rp4_image(2);
    uint32_t native = fill_gst_image(2, 5);
    // The images go straight to disk, not through the game's save routines, so both files end at
    // their native size. With empty sets below, each reader must then report absent.
    if (!write_file(rp4, sim_at(HOST_RP4_IMAGE), RP4_BASE_SIZE) || !write_file(gst, sim_at(HOST_GST_IMAGE), native)) {
        fail(s, "cannot write the files without a block");
        return;
    }
    restore_rp4(s, rp4, Names{}, STATUS_PRESENT, STATUS_ABSENT);
    load_gst(s, gst, native, Names{}, (int32_t)native);
}

void damaged(Scenario &s, const Setting &at) {
    const std::string &folder = at.folder;
    std::string rp4 = file_in(folder, "damaged.rp4"), gst = file_in(folder, "damaged.gst");
    bool rp4_block = !save_rp4(s, rp4, CAREER_CLOSE, 0, 0).empty();
    // The offset file_size - 1 is the last byte of the block, which lies behind the native data,
    // so the native part stays intact.
    if (rp4_block && !flip_byte(rp4, file_size(rp4) - 1)) fail(s, "cannot change a byte of damaged.rp4");
    note(s, rp4_block ? "damaged.rp4: last byte of the block inverted" : "damaged.rp4: no block was saved to damage");
    // The empty set makes the last argument apply to every section: invalid for the damaged block,
    // absent if there was no block to damage.
    restore_rp4(s, rp4, Names{}, STATUS_PRESENT, rp4_block ? STATUS_INVALID : STATUS_ABSENT);

    uint32_t native = 0;
    bool gst_block = !save_gst(s, gst, &native).empty();
    if (gst_block && !flip_byte(gst, file_size(gst) - 1)) fail(s, "cannot change a byte of damaged.gst");
    note(s, gst_block ? "damaged.gst: last byte of the block inverted" : "damaged.gst: no block was saved to damage");
    // A damaged GST block is expected to fail the load itself, with -1 told to the game, and its
    // readers to get absent in both phases, where RP4 readers get invalid.
    load_gst(s, gst, native, Names{}, gst_block ? -1 : (int32_t)native);
}

void upgrade(Scenario &s, const Setting &at) {
    const Options &o = at.options;
    const std::string &folder = at.folder;
    std::string rp4 = file_in(folder, "upgrade.rp4"), gst = file_in(folder, "upgrade.gst");
    Names rp4_saved = save_rp4(s, rp4, CAREER_CLOSE, 0, 0);
    uint32_t native = 0;
    Names gst_saved = save_gst(s, gst, &native);

    // A copy, so that o.plugins keeps the build that made the files and only the fresh process
    // gets the newer one.
    std::vector<std::string> plugins = o.plugins;
    size_t replaced = newer_build_slot(plugins, o.then);
    note(s, "restoring in a fresh process with " + o.then + " in place of " + plugins[replaced]);
    plugins[replaced] = o.then;
    size_t from = s.deliveries.size();
    int32_t told = 0;
    // Without a result from the other process there is nothing to compare, so the checks below are
    // skipped.
    if (!run_upgrade_half(at.trailmark_dir, folder, plugins, s, &told)) return;
    char line[120];
    std::snprintf(line, sizeof line, "the newer build's GST load: the game was told %ld bytes", (long)told);
    note(s, line);
    expect_readers(s, from, KIND_RP4, "restore", rp4_saved, STATUS_PRESENT, STATUS_ABSENT);
    Names none;
    expect_readers(s, from, KIND_GST, "probe", gst_saved, STATUS_PRESENT, STATUS_ABSENT);
    expect_readers(s, from, KIND_GST, "commit", told == (int32_t)native ? gst_saved : none, STATUS_PRESENT,
                   STATUS_ABSENT);
    // The files were saved by the plugins loaded here, so a native size from the newer build's
    // load means that it accepted the older build's block.
    if (told != (int32_t)native) fail(s, "the newer build's GST load was refused (the game was told -1)");
}

}  // namespace

void run_scenarios(const Options &o, const std::string &trailmark_dir, const std::string &folder, RunRecord *record) {
    struct Entry {
        const char *name;
        void (*run)(Scenario &, const Setting &);
    } const entries[] = {{"rp4-roundtrip", rp4_roundtrip}, {"rp4-deferred", rp4_deferred},
                         {"gst-roundtrip", gst_roundtrip}, {"no-block", no_block},
                         {"damaged", damaged},             {"upgrade", upgrade},
                         {"reader-fuzz", [](Scenario &s, const Setting &at) { reader_fuzz(s, at.options); }}};
    const Setting setting{o, trailmark_dir, folder};
    /* upgrade needs --then, reader-fuzz cases; --replay runs reader-fuzz alone. */
    std::vector<const Entry *> chosen;
    for (const Entry &e : entries) {
        std::string name = e.name;
        // With no replay, no --then and fuzz at 0, the first five entries run. A replay picks
        // reader-fuzz even when fuzz is 0.
        if (o.replay.empty() ? (name != "upgrade" || !o.then.empty()) && (name != "reader-fuzz" || o.fuzz > 0)
                             : name == "reader-fuzz")
            chosen.push_back(&e);
    }
    // Sized once before the loop: watch_scenario is given a pointer to an element, and growing the
    // vector later could move the elements away from under it.
    record->scenarios.resize(chosen.size());
    host_check_find(o.plugins);
    for (size_t i = 0; i < chosen.size(); ++i) {
        Scenario &s = record->scenarios[i];
        s.name = chosen[i]->name;
        // Start-up failures go in before the scenario runs, so they come first in its list and the
        // FAIL line of the text report shows one of them. The scenario still runs.
        for (const std::string &why : record->startup_failures) fail(s, why);
        watch_scenario(&s);
        chosen[i]->run(s, setting);
        watch_scenario(nullptr);
    }
}

// The loading half of the upgrade scenario: it reads the two files under the names upgrade() saved
// them by and returns what the game was told. The sets of saved sections are not at hand here, so
// the reader statuses are left to upgrade() to check.
int restore_upgrade_files(const std::string &folder, Scenario &s) {
    sim_rp4_restore(file_in(folder, "upgrade.rp4"));
    host_check(s, "restore");
    int32_t told = sim_gst_load(file_in(folder, "upgrade.gst"));
    // As in load_gst, a refused load still has to pass the commit point for the commit readers to
    // be called.
    if (told == -1) sim_gst_commit();
    host_check(s, "load");
    return told;
}
