// trailmark_host_check.h from C++: the same uses as host_check_header.c.
#include "trailmark_host_check.h"

// Defined as the guide shows it, with dllexport on Windows.
#ifdef _WIN32
#define HOST_CHECK_EXPORT __declspec(dllexport)
#else
#define HOST_CHECK_EXPORT
#endif

namespace {
int checks;
}  // namespace

HOST_CHECK_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    if (check == 0 || check->abi != J5_HOST_CHECK_ABI || check->scenario == 0 || check->moment == 0) return;
    ++checks;
    if (J5_HOST_CHECK_HAS(check, writers_ran) && check->file != 0 && check->save + check->newer_build + check->writers_ran > 0)
        ++checks;
    if (J5_HOST_CHECK_HAS(check, fresh) && check->shape != 0 && check->empty != 0 && check->seed + check->fresh > 0)
        check->empty("a.section");
    check->fail("a difference");
}

J5_HostCheck_fn found = J5_HostCheck;
