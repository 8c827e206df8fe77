#include "programs/kit/scenarios/two_builds.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "programs/inspect/wide.h"
#include "programs/kit/report/files.h"
#include "programs/kit/scenarios/host_check.h"
#include "programs/kit/scenarios/round_trip.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/start/upgrade_process.h"
#include "programs/kit/workers/callback_tracker.h"
#include "simgame/sim_host.h"

namespace {

const char *const KIND[] = {"rp4", "gst"};

void note(Scenario &s, const std::string &line) { s.log.push_back("trailmark-host: " + line); }

std::string base_name(const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); }

/* The version in the manifest of the plugin that --then replaces, as loaded
   in this worker. */
std::string build_version(const Options &o) {
    HMODULE module = GetModuleHandleA(o.plugins[newer_build_slot(o.plugins, o.then)].c_str());
    const void *const *manifest = module ? (const void *const *)(void *)GetProcAddress(module, "j5_manifest_data") : nullptr;
    const char *version = manifest ? (const char *)manifest[3] : nullptr;
    return version ? version : "?";
}

/* What the saving half saved, for the restoring half in the next worker:
   a line per section ("rp4 NAME", "gst NAME"), then "native N",
   "build VERSION" and each kind's shape (state_shape.h). */
std::string saved_list(const std::string &folder, const std::string &which) {
    return file_in(folder, (which + "-saved.txt").c_str());
}
struct SavedList {
    Names sections[2];
    uint32_t native = 0;
    std::string build = "?";
};

bool read_saved_list(Scenario &s, const std::string &folder, const std::string &which, SavedList *list) {
    FILE *f = _wfopen(Wide(saved_list(folder, which).c_str()).c_str(), L"rb");
    if (f == nullptr) {
        fail(s, "the saving half left no " + saved_list(folder, which));
        return false;
    }
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        size_t space = line.find(' ');
        std::string word = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "rp4" || word == "gst") list->sections[word == "gst"].insert(value);
        if (word == "native") list->native = (uint32_t)std::strtoul(value.c_str(), nullptr, 10);
        if (word == "build") list->build = value;
        if (word == "shape") shape_read_line(value);
        line.clear();
    }
    std::fclose(f);
    return true;
}

/* A section the saving build wrote that no reader of this build took is
   lost on the way, whichever way the player went. */
void name_dropped(Scenario &s, const Options &o, const SavedList &saved, const std::vector<Delivery> &deliveries,
                  const std::string &reading_build) {
    for (int kind : {KIND_RP4, KIND_GST}) {
        Names read;
        for (const Delivery &d : deliveries)
            if (d.kind == KIND[kind] && d.status == STATUS_PRESENT) read.insert(d.section);
        for (const std::string &name : saved.sections[kind]) {
            if (read.count(name)) continue;
            bool allowed = false;
            for (const std::string &dropped : o.allow_dropped) allowed |= dropped == name;
            std::string line = "section " + name + ", written by build " + saved.build +
                               ", is read by no section of build " + reading_build;
            if (allowed)
                note(s, line + " (allowed by --allow-dropped)");
            else
                fail(s, line + " (--allow-dropped " + name + " if the loss is meant)");
        }
    }
}

/* The watcher's words for a GST reader's refusal in the probe. */
bool refused_in_probe(const std::string &why) { return why.find("refused the file in the probe") != std::string::npos; }

}  // namespace

void save_half(Scenario &s, const Options &o, const std::string &folder, const std::string &which) {
    std::string rp4 = file_in(folder, (which + ".rp4").c_str()), gst = file_in(folder, (which + ".gst").c_str());
    Names rp4_saved = save_rp4(s, rp4, 0, 0, 0);
    uint32_t native = 0;
    Names gst_saved = save_gst(s, gst, &native);
    std::string list;
    for (const std::string &name : rp4_saved) list += "rp4 " + name + "\n";
    for (const std::string &name : gst_saved) list += "gst " + name + "\n";
    list += "native " + std::to_string(native) + "\nbuild " + build_version(o) + "\n" + shape_lines();
    if (!write_file(saved_list(folder, which), (const uint8_t *)list.data(), (uint32_t)list.size()))
        fail(s, "cannot write " + saved_list(folder, which));
    note(s, "saved by build " + build_version(o) + "; restored in a fresh worker by the other build");
}

void upgrade_restore(Scenario &s, const Options &o, const std::string &folder) {
    SavedList saved;
    if (!read_saved_list(s, folder, "upgrade", &saved)) return;
    std::string newer = build_version(o);
    note(s, "restoring with build " + newer + " what build " + saved.build + " saved");
    size_t from = s.deliveries.size();
    restore_rp4(s, file_in(folder, "upgrade.rp4"), saved.sections[KIND_RP4], STATUS_PRESENT, STATUS_ABSENT);
    load_gst(s, file_in(folder, "upgrade.gst"), saved.native, saved.sections[KIND_GST], (int32_t)saved.native);
    name_dropped(s, o, saved, std::vector<Delivery>(s.deliveries.begin() + (long)from, s.deliveries.end()), newer);
}

/* What the watcher would count as a failure is noted instead: the older
   build may drop what it cannot read. A crash or a hang (seen by the
   parent), a refusal in the GST probe, a fail of J5_HostCheck and a
   section no reader of this build takes fail it: those checks go to s,
   not to seen. */
void downgrade_restore(Scenario &s, const Options &o, const std::string &folder) {
    SavedList saved;
    if (!read_saved_list(s, folder, "downgrade", &saved)) return;
    std::string rp4 = file_in(folder, "downgrade.rp4"), gst = file_in(folder, "downgrade.gst");
    std::string older = build_version(o);
    note(s, "restoring with build " + older + " what build " + saved.build + " saved");
    Scenario seen;
    watch_scenario(&seen);
    track_delivery(KIND_RP4, "restore", base_name(rp4), Names{}, STATUS_PRESENT, STATUS_ABSENT);
    sim_rp4_restore(rp4);
    host_check(s, "restore", KIND_RP4, seen.deliveries, 0);
    track_delivery(KIND_GST, "probe", base_name(gst), Names{}, STATUS_PRESENT, STATUS_ABSENT);
    int32_t told = sim_gst_load(gst);
    if (told == -1) {
        track_delivery(KIND_GST, "commit", base_name(gst), Names{}, STATUS_PRESENT, STATUS_ABSENT);
        sim_gst_commit();
    }
    track_idle("");
    host_check(s, "load", KIND_GST, seen.deliveries, 0);
    watch_scenario(&s);
    s.deliveries.insert(s.deliveries.end(), seen.deliveries.begin(), seen.deliveries.end());
    for (const std::string &line : seen.log)
        if (line.compare(0, 21, "trailmark-host: FAIL ") != 0) s.log.push_back(line);
    for (const std::string &why : seen.failures)
        if (!refused_in_probe(why)) note(s, "allowed in a downgrade: " + why);
    /* A refusal in the probe is not dropping a format: the game refuses
       the whole file, and the player cannot load it with this build. */
    for (const Delivery &d : seen.deliveries)
        if (d.phase == "probe" && d.has_returned && d.returned == 0)
            fail(s, "gst reader \"" + d.section + "\" of the older build refused the newer build's file in the probe "
                    "(returned 0): the game then refuses the whole file, so a player who goes back a version "
                    "cannot load it; a format the reader does not know counts as absent, and the probe returns 1");
    /* A format the older build does not know may be dropped; a section
       under a name it has no reader for (one the newer build renamed)
       is lost without its reader ever hearing of it. */
    name_dropped(s, o, saved, seen.deliveries, older);
    char line[120];
    std::snprintf(line, sizeof line, "the older build's GST load: the game was told %ld bytes", (long)told);
    note(s, line);
}
