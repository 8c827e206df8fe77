/* What the Wine host's scenario files share: reporting, the work folder,
   the records of what our own section writers and readers saw, and the
   extra modes kept in files of their own. Defined in wine_host.cpp unless
   noted. */
#ifndef TRAILMARK_TESTS_WINE_TIER_H
#define TRAILMARK_TESTS_WINE_TIER_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/def.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/delivery.h"
#include "tests/e2e/probe.h"

namespace tier {

using Bytes = std::vector<uint8_t>;

template <typename T> void find(HMODULE module, const char *name, T &slot) {
    slot = (T)(void *)GetProcAddress(module, name);
}
uint32_t le32(const uint8_t *p);
bool write_all(const std::string &path, const uint8_t *data, size_t size);

/* trailmark.j5p as loaded from the exe's folder, and what the loader's
   write callback was asked for. */
extern TrailmarkModule plugin;
extern HMODULE plugin_module;
extern std::string exe_dir, work_dir;
struct Write {
    uint32_t rva, len;
    std::string name;
};
extern std::vector<Write> writes;
int apply_plugin();
/* The example's sections and our own, with this capacity. */
bool register_sections(uint32_t capacity);
const uint32_t BIG_CAPACITY = 0x10000;
/* The row's site holds a CALL or JMP to its thunk, NOP-padded. */
bool site_leads_to(const j5_def &d);

/* The state our writers and readers ran with. */
struct HandlerEnv {
    int calls = 0;
    uint16_t worst_fcw = 0x037F; /* a control word other than FNINIT's, if seen */
    bool df_seen = false;
    void note();
};
extern HandlerEnv env;

/* A failed check inside the running scenario; run() reports the scenario. */
void expect(bool ok, const char *fmt, ...);
void run(const char *name, void (*scenario)());

std::string file_in(const char *name);
Bytes read_all(const std::string &path);

/* Clears the records below and the host's words; fresh RP4 image. */
void fresh_round();
extern std::vector<std::string> log_lines;
extern Bytes rp4_payload, gst_payload;
extern std::vector<Delivery> rp4_seen, gst_seen;

/* sharing.cpp: saves, restores and loads while another handle holds the
   file. Needs J5_Apply done and the sections registered. */
void run_sharing_scenarios();

/* thunk_state.cpp: the host's processor state across every thunk. */
sim_cpu default_cpu();
void scenario_thunk_state();

/* registry_scenarios.cpp: a version.dll registry beside the exe. */
bool load_registry();
void scenario_registry_rejects();
void scenario_registry_accepts();

/* volume.cpp: a nearly full volume; how kernel32 answers. */
void scenario_disk_full_rp4();
void scenario_disk_full_gst();
void kernel32_answers();
void kernel32_full_volume();

/* block_reader.cpp: the block's sections, read without the plugin's code;
   an empty list with *why set when the block is unsound. */
struct Section {
    std::string name, version;
    uint32_t format;
    Bytes data;
};
std::vector<Section> sections_of(const uint8_t *at, size_t available, const char **why);
const Section *find_section(const std::vector<Section> &list, const char *name);

/* relocated.cpp: occupy the DLL's preferred range before it is loaded;
   then check what the loader's relocation did and did not move. */
bool keep_off_preferred_base();
void scenario_relocated();

/* other_abi.cpp: registrations whose abi is not 1, with every other
   argument on a no-access page. Needs J5_Apply done. */
void scenario_other_abi();
/* other_abi.cpp: registrations before J5_Apply, and from inside a reader
   (needs J5_Apply done), with their strings on a no-access page. */
void scenario_before_apply();
void scenario_inside_reader();

/* wine_host.cpp: scenarios other modes run again. */
void scenario_rp4_save_restore();
void scenario_gst_save_load();
/* plain_files.cpp: a GST file without a block loads natively; a native
   write from elsewhere passes through untouched. */
void scenario_plain_gst();
void scenario_pass_through();

/* loader_modules.cpp: the GST capture beside the system's DLLs. Need
   J5_Apply done and the sections registered; the second runs in the
   registry mode, with its version.dll beside the exe. */
void run_loader_module_scenarios();
void run_loader_module_registry_scenarios();

}  // namespace tier

#endif
