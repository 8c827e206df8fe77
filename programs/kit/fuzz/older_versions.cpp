#include "programs/kit/fuzz/older_versions.h"

namespace {

/* The number at `at` (digits only, at most 9 of them), moving `at` past it; false when there is none. */
bool number_at(const std::string &text, size_t *at, uint32_t *value) {
    size_t start = *at;
    *value = 0;
    while (*at < text.size() && *at - start < 9 && text[*at] >= '0' && text[*at] <= '9')
        *value = *value * 10 + (uint32_t)(text[(*at)++] - '0');
    return *at > start && (*at == text.size() || text[*at] < '0' || text[*at] > '9');
}

}  // namespace

std::vector<std::string> older_versions(const std::string &version) {
    std::vector<std::string> older;
    size_t at = 0;
    uint32_t major = 0, minor = 0;
    if (!number_at(version, &at, &major)) return older;
    /* How many numbers the string has, "1.2.3" three: older ones keep as many. */
    int parts = 1;
    bool has_minor = at < version.size() && version[at] == '.' && (++at, number_at(version, &at, &minor));
    if (has_minor) {
        ++parts;
        for (uint32_t ignored; at < version.size() && version[at] == '.' && (++at, number_at(version, &at, &ignored));) ++parts;
    }
    auto spelled = [parts](uint32_t a, uint32_t b) {
        std::string text = std::to_string(a);
        if (parts >= 2) text += "." + std::to_string(b);
        for (int i = 2; i < parts; ++i) text += ".0";
        return text;
    };
    for (uint32_t m = minor; has_minor && m > 0 && older.size() < OLDER_VERSIONS_MAX;) older.push_back(spelled(major, --m));
    for (uint32_t m = major; m > 0 && older.size() < OLDER_VERSIONS_MAX;) older.push_back(spelled(--m, 0));
    return older;
}
