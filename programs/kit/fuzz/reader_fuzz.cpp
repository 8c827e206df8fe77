#include "programs/kit/fuzz/reader_fuzz.h"
#include "programs/inspect/wide.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "sections/block.h"
#include "simgame/host_images.h"
#include "programs/kit/callbacks/section_registry.h"
#include "programs/kit/fences/fence_complaint.h"
#include "programs/kit/fences/reader_fence.h"
#include "programs/kit/report/files.h"
#include "programs/kit/report/fresh_file.h"
#include "programs/kit/fuzz/case_file.h"
#include "programs/kit/fuzz/case_keeper.h"
#include "programs/kit/fuzz/older_versions.h"
#include "programs/kit/fuzz/reader_fuzz_cases.h"
#include "programs/kit/fuzz/reader_fuzz_guard.h"
#include "programs/kit/scenarios/host_check.h"
#include "programs/kit/scenarios/insist.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/start/given_loader.h"
#include "programs/kit/workers/worker_context.h"

namespace {

const char *const KINDS[] = {"rp4", "gst"};
/* Cases under older version strings: one for every this many cases. */
const uint32_t OLDER_VERSION_SHARE = 8;
/* Cases with a sibling section damaged: for each earlier section of the
   same plugin, one for every this many cases. */
const uint32_t SIBLING_SHARE = 8;
/* The bytes a reader-only section's cases are made from. */
const uint32_t MADE_LENGTH = 64;

void note(Scenario &s, const char *line) { s.log.push_back(std::string("trailmark-host: ") + line); }

/* The sections of this kind that the plugins save and read: saved afresh
   into the carrier, then restored or loaded once, with the readers'
   fence off (reader_fence.h). */
std::vector<BlockSection> saved_sections(Scenario &s, Carrier &c, std::vector<std::string> *reader_only) {
    const char *kind = KINDS[c.kind];
    char line[200];
    host_check_save(s, c.kind);
    size_t writes_from = s.writes.size();
    if (c.kind == KIND_RP4) {
        sim_rp4_save(c.path, 0);
    } else {
        sim_gst_capture();
        sim_gst_save(c.path, c.native);
    }
    std::vector<uint8_t> file = read_all(c.path);
    std::vector<BlockSection> all, out;
    if (file.size() > c.native) all = sections_of(std::vector<uint8_t>(file.begin() + c.native, file.end()));
    Scenario calls;
    reader_fence_on(false);
    deliver(s, calls, c.kind, c.path);
    reader_fence_on(true);
    for (const BlockSection &b : all) {
        bool read = false;
        for (const Delivery &d : calls.deliveries) read |= d.section == b.name;
        if (read) out.push_back(b);
        std::snprintf(line, sizeof line, "%s section %s has no reader: no case", kind, b.name.c_str());
        if (!read) note(s, line);
    }
    std::snprintf(line, sizeof line, "no %s section saved: no %s case", kind, kind);
    if (all.empty()) note(s, line);
    /* Every reader whose writer saved nothing: a reader never fuzzed. */
    for (const Delivery &d : calls.deliveries) {
        bool saved = false, written = false;
        for (const BlockSection &b : all) saved |= b.name == d.section;
        for (size_t i = writes_from; i < s.writes.size(); ++i) written |= s.writes[i].section == d.section && s.writes[i].kind == kind;
        if (saved || d.phase == "probe") continue;
        std::string what = std::string(kind) + " reader " + d.section + ": no case, ";
        std::string stopped = std::strcmp(kind, "gst") == 0 ? given_loader_stops_capture() : "";
        if (!written && !stopped.empty()) {
            /* The loader took the capture over: the writer never ran. */
            note(s, (what + stopped).c_str());
        } else if (!written) {
            note(s, (what + "the section has no writer here: its cases are made from bytes of its own").c_str());
            reader_only->push_back(d.section);
        }
        else if (!insist_empty_excuse(c.kind, d.section).empty())
            note(s, (what + "its writer returned 0 (" + insist_empty_excuse(c.kind, d.section) + ")").c_str());
        else
            fail(s, what + "its writer returned 0 when reader-fuzz saved; " + insist_advice(d.section));
    }
    return out;
}

std::string quoted(const std::string &arg) { return arg.find(' ') == std::string::npos ? arg : '"' + arg + '"'; }

std::string replay_command(const Options &o, const std::string &file) {
    std::string command = "trailmark-host --replay " + quoted(file);
    if (!o.plugin_dir.empty()) command += " --plugin-dir " + quoted(o.plugin_dir);
    for (const std::string &plugin : o.plugins) command += " " + quoted(plugin);
    return command;
}

std::string reader_of(int kind, const BlockSection &saved) { return std::string(KINDS[kind]) + " reader " + saved.name; }

/* What a case is called while it runs, and in the failure it causes. */
std::string case_label(const std::string &reader, uint32_t index, const FuzzCase &fc, const std::string &path,
                       const std::string &replay) {
    char number[16];
    std::snprintf(number, sizeof number, "%lu", (unsigned long)index);
    return "reader-fuzz " + reader + " case " + number + " (" + fc.made + "): bytes in " + path + "; replay: " + replay;
}

void note_fuzzed(Scenario &s, const Options &o, int kind, const BlockSection &saved, bool in_delivery) {
    char line[300];
    std::vector<std::string> older = in_delivery ? older_versions(saved.version) : std::vector<std::string>{};
    std::string under;
    for (const std::string &v : older) under += (under.empty() ? "" : ", ") + v;
    uint32_t more = older.empty() || o.fuzz == 0 ? 0 : o.fuzz / OLDER_VERSION_SHARE + 1;
    std::snprintf(line, sizeof line, "%s: %lu cases from its %lu saved bytes, none crashed",
                  reader_of(kind, saved).c_str(), (unsigned long)o.fuzz, (unsigned long)saved.bytes.size());
    note(s, line);
    if (more == 0) return;
    std::snprintf(line, sizeof line, "%s: %lu of those cases again under its older versions %s", reader_of(kind, saved).c_str(),
                  (unsigned long)more, under.c_str());
    note(s, line);
}

/* Every case of one saved section through the game's own restore or load
   of a file per case; false when one failed. For a reader the kit has no
   stand-in for (its plugin does not import GetProcAddress): trailmark
   calls it itself. */
bool fuzz_section(Scenario &s, const Options &o, uint32_t seed, Carrier &c, const BlockSection &saved) {
    std::string what = reader_of(c.kind, saved);
    std::string replay = replay_command(o, c.path);
    for (uint32_t i = 0; i < o.fuzz; ++i) {
        FuzzCase fc = fuzz_case(saved, i, o.fuzz, seed);
        BlockSection section{saved.name, saved.version, fc.format, fc.bytes};
        std::vector<uint8_t> block = block_of(section);
        std::string label = case_label(what, i, fc, c.path, replay);
        const char *why = put_block(c, block) ? run_case(s, c.kind, c.path, c.size, (uint32_t)block.size(), section, label)
                                              : "cannot write the file";
        if (why != nullptr) {
            fail(s, label + ": " + why);
            return false;
        }
    }
    note_fuzzed(s, o, c.kind, saved, false);
    return true;
}

/* The cases handed over inside one real restore or load of the file as
   the plugins saved it. When trailmark calls the stand-in of a fuzzed
   reader with its saved section, the stand-in first hands the reader every
   case, one reader call each, through the reader's fence: status present,
   a view of the case (the saved version, the case's format, bytes and
   length), and trailmark's `dispatching` set, as it is, so every call
   trailmark refuses from a reader is refused here too. RP4: one call a
   case, in the restore's call. GST: in the probe's call, each case as a
   load of its own would hand it, a probe (commit 0, the probe's copy of
   the file) and then the commit point (commit 1, the game's memory): the
   case again when the reader accepted it, else no section, as the game
   passes its commit point after a load it gave up. The saved section then
   goes on to the reader unfenced, as the first delivery handed it, and
   its commit follows. No case costs a file or a block check; the one that
   crashes or hangs is written for --replay (case_keeper.h). */
struct InDelivery {
    Scenario *s = nullptr;
    const Options *o = nullptr;
    uint32_t seed = 0;
    const Carrier *c = nullptr;
    std::string replay;
    std::vector<const BlockSection *> sections;
    std::vector<int> slots;
    std::vector<bool> done;
    /* Reader-only sections: the bytes their cases are made from, their
       readers' slots, whether they had them. */
    std::vector<const BlockSection *> made;
    std::vector<int> made_slots;
    std::vector<bool> made_done;
    std::vector<uint8_t> probe_copy; /* a GST probe's copy of the file, for theirs */
    bool failed = false; /* a case failed: its file stays for --replay */
} in_delivery;

/* Every fence finding since the last look: false when one fails the case. */
bool fence_clean(const std::string &label) {
    bool clean = true;
    for (const FenceFinding &f : fence_complaints()) {
        if (f.fails)
            fail(*in_delivery.s, label + ": " + f.why), clean = false;
        else
            note(*in_delivery.s, f.why.c_str());
    }
    return clean;
}

/* One case to its reader as the game's delivery would hand it; false when
   its fence found a fault (a write into the view, the shared state
   changed), which fails the scenario naming the case. */
bool hand_case(int slot, const BlockSection &saved, const std::string &version, const FuzzCase &fc,
               const std::string &label, void *native, void *tail) {
    const InDelivery &d = in_delivery;
    const uint8_t *image = sim_at(d.c->kind == KIND_RP4 ? HOST_RP4_IMAGE : HOST_GST_IMAGE);
    bool gst = d.c->kind == KIND_GST;
    section_view view = {version.c_str(), fc.format, fc.bytes.data(), (uint32_t)fc.bytes.size()};
    running_callback(label);
    keeper_set({d.c->path.c_str(), image, d.c->native, saved.name.c_str(), version.c_str(), fc.format, fc.bytes.data(),
                (uint32_t)fc.bytes.size()});
    int accepted = reader_fence_call(slot, STATUS_PRESENT, &view, native, tail, gst ? 0 : 1);
    if (gst)
        reader_fence_call(slot, accepted ? STATUS_PRESENT : STATUS_ABSENT, accepted ? &view : nullptr,
                          sim_at(HOST_GST_TARGET), sim_at(HOST_GST_TARGET_TAIL), 1);
    bool clean = fence_clean(label);
    if (!clean) keeper_write_if_running(0); /* the case's file, for --replay */
    keeper_clear();
    return clean;
}

/* A section as saved, to the reader of `slot`: GST's probe only, as the
   delivery's probes run before any commit. */
void hand_saved(int slot, const BlockSection &saved, void *native, void *tail) {
    section_view view = {saved.version.c_str(), saved.format, saved.bytes.data(), (uint32_t)saved.bytes.size()};
    reader_fence_call(slot, STATUS_PRESENT, &view, native, tail, in_delivery.c->kind == KIND_GST ? 0 : 1);
}

/* Section `at`'s reader gets its own section as saved after the reader of
   an earlier section of the same plugin (a sibling, delivered first) got
   a case: a reader that trusts what its sibling read (a count, a length)
   meets what a damaged file makes of it. One case for every
   SIBLING_SHARE of the reader's own, the siblings in turn, so a plugin's
   many sections cost no more than its few; the sibling then gets its
   saved section again, so the delivery goes on as saved. No file is
   kept: the case is two sections. */
bool hand_sibling_cases(size_t at, void *native, void *tail) {
    const InDelivery &d = in_delivery;
    const BlockSection &own = *d.sections[at];
    int slot = d.slots[at];
    bool gst = d.c->kind == KIND_GST;
    std::string what = reader_of(d.c->kind, own);
    std::vector<size_t> siblings;
    for (size_t k = 0; k < at; ++k)
        if (d.slots[k] != slot && std::strcmp(reader_fence_plugin(d.slots[k]), reader_fence_plugin(slot)) == 0)
            siblings.push_back(k);
    uint32_t count = siblings.empty() || d.o->fuzz == 0 ? 0 : d.o->fuzz / SIBLING_SHARE + 1;
    for (uint32_t j = 0; j < count; ++j) {
        size_t k = siblings[j % siblings.size()];
        const BlockSection &sibling = *d.sections[k];
        uint32_t index = (uint32_t)(j / siblings.size() * SIBLING_SHARE % d.o->fuzz);
        FuzzCase fc = fuzz_case(sibling, index, d.o->fuzz, d.seed);
        char number[16];
        std::snprintf(number, sizeof number, "%lu", (unsigned long)index);
        std::string label = "reader-fuzz " + what + " sibling case " + number + " (its section as saved, after " +
                            sibling.name + "'s reader got its case " + number + ": " + fc.made +
                            "); seed and plugins as this run, no file kept";
        section_view view = {sibling.version.c_str(), fc.format, fc.bytes.data(), (uint32_t)fc.bytes.size()};
        running_callback(label);
        int accepted = reader_fence_call(d.slots[k], STATUS_PRESENT, &view, native, tail, gst ? 0 : 1);
        if (accepted || !gst) hand_saved(slot, own, native, tail);
        hand_saved(d.slots[k], sibling, native, tail);
        if (!fence_clean(label)) return false;
    }
    if (count == 0) return true;
    char line[300];
    std::snprintf(line, sizeof line, "%s: %lu cases more, each after one of its %lu earlier sibling sections got a damaged one",
                  what.c_str(), (unsigned long)count, (unsigned long)siblings.size());
    note(*d.s, line);
    return true;
}

/* Every case of one section; false when one failed. */
bool hand_cases(int slot, const BlockSection &saved, void *native, void *tail) {
    const InDelivery &d = in_delivery;
    std::string what = reader_of(d.c->kind, saved), before = running_now();
    bool made = false;
    for (const BlockSection *m : d.made) made |= m == &saved;
    for (uint32_t i = 0; i < d.o->fuzz; ++i) {
        FuzzCase fc = fuzz_case(saved, i, d.o->fuzz, d.seed);
        if (made) fc.made += ", from bytes made for a section no save here carries";
        if (!hand_case(slot, saved, saved.version, fc, case_label(what, i, fc, d.c->path, d.replay), native, tail)) {
            running_callback(before);
            return false;
        }
    }
    /* What players' files of the section's older builds hold: every
       OLDER_VERSION_SHARE-th case once more, under each older version in
       turn, so a migration branch meets cut and damaged bytes too. */
    std::vector<std::string> older = older_versions(saved.version);
    for (uint32_t j = 0; !older.empty() && j < d.o->fuzz / OLDER_VERSION_SHARE + (d.o->fuzz > 0); ++j) {
        uint32_t index = j * OLDER_VERSION_SHARE % d.o->fuzz;
        FuzzCase fc = fuzz_case(saved, index, d.o->fuzz, d.seed);
        const std::string &version = older[j % older.size()];
        fc.made += " under the older version \"" + version + "\"";
        if (!hand_case(slot, saved, version, fc, case_label(what, index, fc, d.c->path, d.replay), native, tail)) {
            running_callback(before);
            return false;
        }
    }
    for (size_t i = 0; i < d.sections.size(); ++i)
        if (d.sections[i] == &saved && !hand_sibling_cases(i, native, tail)) {
            running_callback(before);
            return false;
        }
    running_callback(before);
    return true;
}

bool in_delivery_hook(int slot, bool gst, int status, const section_view *view, void *native, void *tail, int commit) {
    InDelivery &d = in_delivery;
    /* A reader-only section's reader, told its section is absent (RP4's
       restore, GST's commit): its cases first, each as a load of its own
       (a GST case's probe on a copy of the file); the call then goes on. */
    for (size_t i = 0; status != STATUS_PRESENT && i < d.made.size(); ++i) {
        if (d.made_slots[i] != slot || d.made_done[i] || (gst && commit == 0)) continue;
        d.made_done[i] = true;
        uint8_t *copy = d.probe_copy.data();
        size_t tail_at = (size_t)(sim_at(HOST_GST_TARGET_TAIL) - sim_at(HOST_GST_TARGET));
        if (!d.failed && !hand_cases(slot, *d.made[i], gst ? copy : native, gst ? copy + tail_at : tail)) d.failed = true;
        return false;
    }
    if (status != STATUS_PRESENT || view == nullptr) return false;
    for (size_t i = 0; i < d.slots.size(); ++i) {
        if (d.slots[i] != slot) continue;
        if (gst && commit != 0) return d.done[i]; /* the saved section's commit, unfenced as its probe */
        if (d.done[i]) return false;
        if (!d.failed && !hand_cases(slot, *d.sections[i], native, tail)) d.failed = true;
        d.done[i] = true;
        return true;
    }
    return false;
}

/* Fuzzes the saved sections whose readers have a stand-in, inside one
   restore or load of the carrier as saved; the others are left in
   `rest`. false when a case failed. */
bool fuzz_in_delivery(Scenario &s, const Options &o, uint32_t seed, const Carrier &c, const std::vector<BlockSection> &saved,
                      const std::vector<BlockSection> &made, std::vector<BlockSection> *rest) {
    InDelivery &d = in_delivery;
    d = InDelivery();
    d.s = &s, d.o = &o, d.seed = seed, d.c = &c, d.replay = replay_command(o, c.path);
    for (const BlockSection &b : saved) {
        int slot = o.fuzz > 0 ? reader_fence_slot(KINDS[c.kind], b.name.c_str()) : -1;
        if (slot < 0) {
            rest->push_back(b);
            continue;
        }
        d.sections.push_back(&b);
        d.slots.push_back(slot);
        d.done.push_back(false);
    }
    for (const BlockSection &b : made) {
        int slot = o.fuzz > 0 ? reader_fence_slot(KINDS[c.kind], b.name.c_str()) : -1;
        if (slot < 0) continue; /* no stand-in: no case */
        d.made.push_back(&b);
        d.made_slots.push_back(slot);
        d.made_done.push_back(false);
    }
    if (d.sections.empty() && d.made.empty()) return true;
    const uint8_t *image = sim_at(HOST_GST_IMAGE);
    if (c.kind == KIND_GST) d.probe_copy.assign(image, image + c.native + 16);
    Scenario calls;
    reader_fence_hook(in_delivery_hook);
    deliver(s, calls, c.kind, c.path);
    reader_fence_hook(nullptr);
    if (d.failed) return false;
    for (size_t i = 0; i < d.made.size(); ++i) {
        if (!d.made_done[i]) continue;
        char line[300];
        std::snprintf(line, sizeof line, "%s: %lu cases made from %lu bytes under its registered version %s and format %lu, none crashed",
                      reader_of(c.kind, *d.made[i]).c_str(), (unsigned long)o.fuzz, (unsigned long)MADE_LENGTH,
                      d.made[i]->version.c_str(), (unsigned long)d.made[i]->format);
        note(s, line);
    }
    for (size_t i = 0; i < d.sections.size(); ++i)
        if (d.done[i])
            note_fuzzed(s, o, c.kind, *d.sections[i], true);
        else
            rest->push_back(*d.sections[i]); /* not delivered to its stand-in as saved: case by case */
    return true;
}

}  // namespace

void reader_fuzz(Scenario &s, const Options &o) {
    const char *why = guard_install();
    if (why != nullptr) {
        fail(s, std::string("reader-fuzz cannot place trailmark's buffers before a no-access page: ") + why);
        return;
    }
    if (!o.replay.empty()) {
        replay(s, o.replay);
        return;
    }
    uint32_t seed = o.seed_given ? o.seed : (uint32_t)(GetTickCount() ^ GetCurrentProcessId() << 16);
    char line[200];
    std::snprintf(line, sizeof line, "seed %lu (--seed %lu makes the same cases), %lu cases per section", (unsigned long)seed,
                  (unsigned long)seed, (unsigned long)o.fuzz);
    note(s, line);
    std::string folder = !o.fuzz_dir.empty() ? o.fuzz_dir : o.dir.empty() ? full_path(".") : o.dir;
    std::snprintf(line, sizeof line, "reader-fuzz-%lu.", (unsigned long)GetCurrentProcessId());
    fill_rp4_image(3);
    Carrier carriers[] = {{KIND_RP4, file_in(folder, line) + "rp4", RP4_BASE_SIZE, 0},
                          {KIND_GST, file_in(folder, line) + "gst", fill_gst_image(3, 4), 0}};
    for (Carrier &c : carriers) {
        std::string why;
        if (!fresh_file(c.path, &why)) {
            fail(s, "reader-fuzz: " + why);
            continue;
        }
        std::vector<std::string> reader_only;
        std::vector<BlockSection> saved = saved_sections(s, c, &reader_only), rest, made;
        for (const std::string &name : reader_only) {
            BlockSection b;
            b.name = name;
            if (!section_registry_find(KINDS[c.kind], name, &b.version, &b.format)) continue;
            /* Bytes of its own, from the seed: a reader-only section's reader
               meets cut and damaged old files too. */
            uint32_t x = seed;
            for (char ch : name) x = (x ^ (uint8_t)ch) * 16777619u;
            for (uint32_t i = 0; i < MADE_LENGTH; ++i) b.bytes.push_back((uint8_t)((x = x * 1103515245u + 12345u) >> 16));
            made.push_back(b);
        }
        if (!fuzz_in_delivery(s, o, seed, c, saved, made, &rest)) continue; /* its case's file stays */
        bool ok = write_native(c);
        if (!ok) fail(s, "reader-fuzz cannot write " + c.path);
        for (size_t i = 0; ok && i < rest.size(); ++i) ok = fuzz_section(s, o, seed, c, rest[i]);
        /* A failed case stays for --replay, as its replay command says. */
        if (ok) DeleteFileW(Wide(c.path.c_str()).c_str());
    }
}
