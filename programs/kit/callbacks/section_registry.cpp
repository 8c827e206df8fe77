/*
 * Holds one process-wide map from a section's kind and name to its version and format, filled as
 * registrations are added and searched by the same pair. Adding a pair again replaces its entry.
 * The map has no lock of its own.
 */
#include "programs/kit/callbacks/section_registry.h"

#include <cstring>
#include <map>

#include "trailmark_sections.h"

namespace {

struct Registered {
    std::string version;
    uint32_t format;
};
std::map<std::string, Registered> registered; /* "rp4 NAME" */

}  // namespace

void section_registry_add(const char *kind, const char *name, const char *version, uint32_t format) {
    /* trailmark accepted them, so both strings are short and terminated. */
    registered[std::string(kind) + " " + name] = {std::string(version, strnlen(version, J5_SECTION_VERSION_MAX)), format};
}

bool section_registry_find(const std::string &kind, const std::string &name, std::string *version, uint32_t *format) {
    // On a miss version and format are left as the caller had them.
    auto found = registered.find(kind + " " + name);
    if (found == registered.end()) return false;
    *version = found->second.version;
    *format = found->second.format;
    return true;
}
