#include "programs/kit/scenarios/host_check.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "trailmark_host_check.h"
#include "programs/kit/scenarios/other_threads.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_context.h"

namespace {

struct Checker {
    std::string plugin; /* file name, for the messages */
    J5_HostCheck_fn check;
    std::string path; /* as given, which the watcher names its sections' plugin by */
};
std::vector<Checker> checkers;

/* The check that is running (serial, scenario, words); the latest one's
   words stay for a fail call that comes after its check returned, which
   fails the scenario running then. */
volatile LONG running_serial;
LONG serial;
Scenario *checking;
std::string checking_label, latest_label;
int failures;

uint32_t saves; /* begun in this process */
bool newer_build;
int saving_kind = -1; /* the kind of the save whose "save" check runs, else -1 */

void record_fail(const std::string &message, LONG serial_at_call) {
    if (checking != nullptr && serial_at_call == serial) {
        ++failures;
        fail(*checking, checking_label + ": " + message);
        return;
    }
    fail_now("fail called after its J5_HostCheck had returned (the latest check: " +
             (latest_label.empty() ? std::string("none yet") : latest_label) + "): " + message);
}

void fail_from_other_thread(const QueuedCall &call) { record_fail(call.text, (LONG)call.number); }

void J5_CDECL on_fail(const char *message) {
    /* A message of any size would cross the pipe whole; the report keeps 4 KiB. */
    std::string text = message != nullptr ? message : "(fail called with no message)";
    if (text.size() > 4000) text = text.substr(0, 4000) + " ... (" + std::to_string(text.size() - 4000) + " more bytes cut)";
    LONG serial_at_call = running_serial;
    if (!on_game_thread()) {
        queue_call(fail_from_other_thread, nullptr, text.c_str(), (uint32_t)serial_at_call);
        return;
    }
    drain_queued_calls();
    record_fail(text, serial_at_call);
}

void J5_CDECL on_empty(const char *section) {
    if (saving_kind < 0 || section == nullptr || IsBadStringPtrA(section, 32)) return;
    shape_declare_empty(saving_kind, std::string(section, strnlen(section, 31)));
}

/* None of the plugin's readers of that kind got its section since `from`
   where it keeps what it gets (RP4's restore, GST's commit). */
bool fresh_for(const std::string &plugin, int kind, const std::vector<Delivery> &deliveries, size_t from) {
    const char *kind_name = kind == KIND_GST ? "gst" : "rp4", *keeping = kind == KIND_GST ? "commit" : "restore";
    for (size_t i = from; i < deliveries.size(); ++i) {
        const Delivery &d = deliveries[i];
        if (d.kind == kind_name && d.phase == keeping && d.status == STATUS_PRESENT && watch_owner_of(d.kind, d.section) == plugin)
            return false;
    }
    return true;
}

}  // namespace

void host_check_find(const std::vector<std::string> &plugins, const std::string &then) {
    checkers.clear();
    auto file_name = [](const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); };
    for (const std::string &plugin : plugins) {
        HMODULE module = GetModuleHandleA(plugin.c_str());
        J5_HostCheck_fn check =
            module != nullptr ? (J5_HostCheck_fn)(void *)GetProcAddress(module, "J5_HostCheck") : nullptr;
        if (check == nullptr) continue;
        std::string name = file_name(plugin);
        bool two_builds = false;
        for (const std::string &other : plugins) two_builds |= !then.empty() && _stricmp(file_name(other).c_str(), file_name(then).c_str()) == 0;
        const char *const *manifest = (const char *const *)(void *)GetProcAddress(module, "j5_manifest_data");
        if (two_builds && manifest != nullptr && !IsBadStringPtrA(manifest[3], 32)) name += std::string(" ") + manifest[3];
        checkers.push_back({name, check, plugin});
    }
}

void host_check_newer_build(bool newer) { newer_build = newer; }
uint32_t host_check_saves() { return saves; }

void host_check_save(Scenario &s, int kind) {
    ++saves;
    shape_begin_save(kind, saves);
    saving_kind = kind;
    host_check(s, "save", kind, {}, 0);
    saving_kind = -1;
}

void host_check(Scenario &s, const char *moment, int kind, const std::vector<Delivery> &deliveries, size_t from) {
    /* A worker runs upgrade and downgrade as two steps ("upgrade-save",
       "upgrade-restore"); the plugin is told the scenario's name. */
    std::string scenario = s.name;
    for (const char *half : {"-save", "-restore"}) {
        size_t at = scenario.size() >= std::strlen(half) ? scenario.size() - std::strlen(half) : std::string::npos;
        if (at != std::string::npos && scenario.compare(at, std::string::npos, half) == 0) scenario.erase(at);
    }
    for (const Checker &c : checkers) {
        bool saving = std::strcmp(moment, "save") == 0;
        SaveShape shape = shape_of_file(kind);
        j5_host_check call{J5_HOST_CHECK_ABI, scenario.c_str(), moment, on_fail, sizeof(j5_host_check),
                           saves, kind == KIND_GST ? "gst" : "rp4", newer_build, saves > 0,
                           shape_name(shape.shape), shape.seed, on_empty,
                           !saving && fresh_for(c.path, kind, deliveries, from)};
        std::string label = "J5_HostCheck of " + c.plugin + " (" + scenario + ", " + moment + ")";
        checking = &s;
        checking_label = latest_label = label;
        failures = 0;
        running_serial = ++serial;
        running_callback(label);
        c.check(&call);
        running_callback("");
        /* What its own threads called before it returned is its. */
        drain_queued_calls();
        running_serial = 0;
        checking = nullptr;
        if (failures == 0 && std::strcmp(moment, "save") != 0) s.log.push_back("trailmark-host: " + label + ": no failure");
    }
}
