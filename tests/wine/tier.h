/* What the Wine host's scenario files share: reporting, the work folder,
   the records of what our own section writers and readers saw, and the
   extra modes kept in files of their own. Defined in wine_host.cpp unless
   noted. */
#ifndef TRAILMARK_TESTS_WINE_TIER_H
#define TRAILMARK_TESTS_WINE_TIER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/sim/delivery.h"

namespace tier {

using Bytes = std::vector<uint8_t>;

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

/* loader_modules.cpp: the GST capture beside the system's DLLs. Need
   J5_Apply done and the sections registered; the second runs in the
   registry mode, with its version.dll beside the exe. */
void run_loader_module_scenarios();
void run_loader_module_registry_scenarios();

}  // namespace tier

#endif
