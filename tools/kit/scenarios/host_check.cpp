#include "tools/kit/scenarios/host_check.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "trailmark_host_check.h"
#include "tools/kit/scenarios/watch.h"
#include "tools/kit/workers/worker_context.h"

namespace {

struct Checker {
    std::string plugin; /* file name, for the messages */
    J5_HostCheck_fn check;
};
std::vector<Checker> checkers;

/* The scenario and words of the check that is running; fail outside a
   check has nowhere to go and is ignored (it is valid only during the call). */
Scenario *checking;
std::string checking_label;
int failures;

uint32_t saves; /* begun in this process */
bool newer_build;

void J5_CDECL on_fail(const char *message) {
    if (checking == nullptr) return;
    ++failures;
    fail(*checking, checking_label + (message != nullptr ? message : "(fail called with no message)"));
}

}  // namespace

void host_check_find(const std::vector<std::string> &plugins) {
    checkers.clear();
    for (const std::string &plugin : plugins) {
        HMODULE module = GetModuleHandleA(plugin.c_str());
        J5_HostCheck_fn check =
            module != nullptr ? (J5_HostCheck_fn)(void *)GetProcAddress(module, "J5_HostCheck") : nullptr;
        if (check != nullptr) checkers.push_back({plugin.substr(plugin.find_last_of("\\/") + 1), check});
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
        checking_label = label + ": ";
        failures = 0;
        running_callback(label);
        c.check(&call);
        running_callback("");
        checking = nullptr;
        if (failures == 0 && std::strcmp(moment, "save") != 0) s.log.push_back("trailmark-host: " + label + ": no failure");
    }
}
