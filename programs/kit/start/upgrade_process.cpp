/*
 * Matches plugins by the manifest id read from their files; the first match wins.
 */
#include "programs/kit/start/upgrade_process.h"

#include "loader/pe_file.h"

size_t newer_build_slot(const std::vector<std::string> &plugins, const std::string &newer) {
    std::string id = pe_manifest_id(newer);
    // An empty id would equal that of any plugin without one.
    if (!id.empty())
        for (size_t i = 0; i < plugins.size(); ++i)
            if (pe_manifest_id(plugins[i]) == id) return i;
    return plugins.size() - 1;
}
