#include "tools/kit/host_check.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tools/kit/include/trailmark_host_check.h"
#include "tools/kit/watch.h"

/* What the worker names when a callback crashes or hangs (worker_context). */
void running_callback(const std::string &what);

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

void host_check(Scenario &s, const char *moment) {
    for (const Checker &c : checkers) {
        j5_host_check call{J5_HOST_CHECK_ABI, s.name.c_str(), moment, on_fail};
        std::string label = "J5_HostCheck of " + c.plugin + " (" + s.name + ", " + moment + ")";
        checking = &s;
        checking_label = label + ": ";
        failures = 0;
        running_callback(label);
        c.check(&call);
        running_callback("");
        checking = nullptr;
        if (failures == 0) s.log.push_back("trailmark-host: " + label + ": no failure");
    }
}
