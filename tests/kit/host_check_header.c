/* Uses every name of trailmark_host_check.h, as a plugin does; compiled by
   the header tests in strict modes, some without a C library. */
#include "trailmark_host_check.h"

static int checks;

void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    if (check == 0 || check->abi != J5_HOST_CHECK_ABI || check->scenario == 0 || check->moment == 0) return;
    ++checks;
    if (J5_HOST_CHECK_HAS(check, writers_ran) && check->file != 0 && check->save + check->newer_build + check->writers_ran > 0)
        ++checks;
    check->fail("a difference");
}

static J5_HostCheck_fn found = J5_HostCheck;

int host_check_header_used(void) { return found != 0 && checks >= 0; }
