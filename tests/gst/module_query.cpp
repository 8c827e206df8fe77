/* A loader module that answers the module query, built as "version.dll" and
   "winmm.dll". The test sets its answer and reads back what it was asked. */
#include <cstring>

#include "host/loader_abi.h"

namespace {
int answer_result;
uint32_t answer_state;
int calls;
bool asked_for_velorun = true;
bool record_fresh = true;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void module_query_set(int result, uint32_t state) {
    answer_result = result;
    answer_state = state;
    calls = 0;
    asked_for_velorun = record_fresh = true;
}
__attribute__((visibility("default"))) int module_query_calls(void) { return calls; }
/* Every query named "velorun" and came with a fresh record. */
__attribute__((visibility("default"))) int module_query_well_formed(void) {
    return asked_for_velorun && record_fresh;
}

__attribute__((visibility("default"))) int J5_CDECL J5_GetModule(const char *id, j5_module_info *info) {
    ++calls;
    asked_for_velorun = asked_for_velorun && std::strcmp(id, "velorun") == 0;
    record_fresh = record_fresh && info->size == J5_MODULE_INFO_SIZE && info->state == 0 &&
                   info->more[0] == 0 && info->more[1] == 0 && info->more[2] == 0 && info->more[3] == 0;
    // Fill the whole record, as a loader may, whatever it answers.
    info->state = answer_state;
    for (uint32_t &w : info->more) w = 0xA5A5A5A5u;
    return answer_result;
}

}
