/* A save file held open by another program (a sync client, a virus scanner,
   a backup tool) while the plugin opens it: who holds it, how the plugin
   opens it for each operation, and whether Windows lets that open through.
   Shared by the linux32 tests and the Wine tier, so both check the same
   answers. Plain numbers: usable with windows.h or the stand-in. */
#ifndef TRAILMARK_TESTS_HOST_SHARE_CASES_H
#define TRAILMARK_TESTS_HOST_SHARE_CASES_H

#include <cstdint>

namespace share {

const uint32_t READ = 0x80000000u, WRITE = 0x40000000u;              /* GENERIC_* */
const uint32_t SHARE_READ = 1, SHARE_WRITE = 2, SHARE_DELETE = 4;      /* FILE_SHARE_* */
const uint32_t SHARING_VIOLATION = 32;

struct Holder {
    const char *name;
    uint32_t access, share;
};

const Holder HOLDERS[] = {
    {"reader sharing nothing", READ, 0},
    {"reader sharing read", READ, SHARE_READ},
    {"writer sharing read", WRITE, SHARE_READ},
    {"reader sharing read, write and delete", READ, SHARE_READ | SHARE_WRITE | SHARE_DELETE},
};
enum { HOLDER_COUNT = 4 };

enum Operation { RP4_APPEND, RP4_RESTORE, GST_APPEND, GST_PROBE, OPERATION_COUNT };

struct PluginOpen {
    const char *name;
    uint32_t access, share;
};

/* How the plugin opens the file for each operation. */
const PluginOpen OPENS[OPERATION_COUNT] = {
    {"RP4 append", READ | WRITE, SHARE_READ},
    {"RP4 restore", READ, SHARE_READ},
    {"GST append", READ | WRITE, SHARE_READ},
    {"GST probe", READ, SHARE_READ},
};

/* Whether the plugin's open goes through, by Windows' share rule: the new
   open may ask only for access every holder shares and must share every
   access a holder has. Rows: operations; columns: HOLDERS. */
const bool OPENS_WHILE_HELD[OPERATION_COUNT][HOLDER_COUNT] = {
    /*               nothing  read   writer  all */
    /* RP4 append */ {false, false, false, true},
    /* RP4 restore */ {false, true, false, true},
    /* GST append */ {false, false, false, true},
    /* GST probe */ {false, true, false, true},
};

}  // namespace share

#endif
