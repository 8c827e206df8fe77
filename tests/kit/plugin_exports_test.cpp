/* What trailmark-host reads from a loaded plugin before its J5_Apply
   (programs/kit/start/plugin_exports.cpp) and the DLL it names when a plugin does not
   load (programs/kit/start/missing_import.cpp), over real DLLs loaded under Wine:
   kit_data_*.dll, one way each of getting the three data exports wrong, and
   kit_fault_missing_import.dll.

     kit_plugin_exports_test.exe DIR    (DIR: the built test plugins)

   Exit status 0 when every case holds; 1 with a line per difference. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

#include "programs/kit/start/missing_import.h"
#include "programs/kit/start/plugin_exports.h"

namespace {

int failures;

void expect(bool ok, const std::string &what) {
    if (ok) return;
    std::printf("FAIL %s\n", what.c_str());
    failures += 1;
}

bool says(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit_plugin_exports_test DIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "\\";
    if (dir[0] == '/') dir = "Z:" + dir; /* a Linux path, under Wine */
    for (char &c : dir)
        if (c == '/') c = '\\';
    struct Case {
        const char *dll;
        const char *problem; /* a part of it; "" for a sound plugin */
        uint32_t patches;
    } const cases[] = {
        {"kit_data_sound", "", 0},
        {"kit_data_patches", "", 1},
        {"kit_fault_no_manifest", "exports no j5_manifest_data", 0},
        {"kit_data_word0", "j5_manifest_data is malformed: word 0 is 7, not 2", 0},
        {"kit_data_no_id", "j5_manifest_data is malformed: its id is null", 0},
        {"kit_data_id_unreadable", "j5_manifest_data is malformed: its id points at no string", 0},
        {"kit_data_empty_version", "j5_manifest_data is malformed: its version is empty", 0},
        {"kit_data_no_table", "exports no j5_def_table", 0},
        {"kit_data_no_count", "exports no j5_def_count", 0},
        {"kit_fault_def_table", "j5_def_table is malformed: it is null, but j5_def_count gives 2", 2},
        {"kit_data_table_unreadable", "j5_def_table is malformed: it does not point at the 1 patch record(s)", 1},
        {"kit_data_kind", "j5_def_table is malformed: record 1 has kind 9", 2},
    };
    for (const Case &c : cases) {
        std::string path = dir + c.dll + ".dll";
        HMODULE module = LoadLibraryA(path.c_str());
        expect(module != nullptr, path + " does not load");
        if (module == nullptr) continue;
        PluginData data;
        std::string problem = read_plugin_data(module, &data);
        if (*c.problem == '\0') {
            expect(problem.empty(), std::string(c.dll) + ": \"" + problem + "\" for a sound one");
            expect(data.id == "kit.data", std::string(c.dll) + ": id \"" + data.id + "\"");
        } else {
            expect(says(problem, c.problem), std::string(c.dll) + ": \"" + problem + "\", not \"" + c.problem + "\"");
        }
        if (problem.empty() || says(problem, "j5_def")) expect(data.patches == c.patches, std::string(c.dll) + ": patches");
    }

    /* kit_absent.dll lies beside the plugin here, where a loader does not
       look for the DLLs a plugin imports. */
    std::string importer = dir + "kit_fault_missing_import.dll";
    expect(LoadLibraryA(importer.c_str()) == nullptr, "kit_fault_missing_import.dll loads");
    std::string missing = missing_import(importer);
    expect(says(missing, "it needs kit_absent.dll, which the loader does not find: it lies beside the plugin"),
           "missing import: \"" + missing + "\"");
    expect(missing_import(dir + "kit_data_sound.dll").empty(), "a DLL with every import found has a missing one");

    if (failures == 0) std::printf("plugin exports and missing imports: %d cases as expected\n", (int)(sizeof cases / sizeof cases[0]) + 2);
    return failures ? 1 : 0;
}
