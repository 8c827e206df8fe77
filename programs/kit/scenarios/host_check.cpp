#include "programs/kit/scenarios/host_check.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "trailmark_host_check.h"
#include "programs/kit/scenarios/other_threads.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_context.h"

namespace {

struct Checker {
    std::string plugin; /* file name, for the messages */
    J5_HostCheck_fn check;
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
        checkers.push_back({name, check});
    }
}

void host_check_newer_build(bool newer) { newer_build = newer; }
uint32_t host_check_saves() { return saves; }

void host_check_save(Scenario &s, int kind) {
    ++saves;
    host_check(s, "save", kind);
}

void host_check(Scenario &s, const char *moment, int kind) {
    /* A worker runs upgrade and downgrade as two steps ("upgrade-save",
       "upgrade-restore"); the plugin is told the scenario's name. */
    std::string scenario = s.name;
    for (const char *half : {"-save", "-restore"}) {
        size_t at = scenario.size() >= std::strlen(half) ? scenario.size() - std::strlen(half) : std::string::npos;
        if (at != std::string::npos && scenario.compare(at, std::string::npos, half) == 0) scenario.erase(at);
    }
    for (const Checker &c : checkers) {
        j5_host_check call{J5_HOST_CHECK_ABI, scenario.c_str(), moment, on_fail, sizeof(j5_host_check),
                           saves, kind == KIND_GST ? "gst" : "rp4", newer_build, saves > 0};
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
