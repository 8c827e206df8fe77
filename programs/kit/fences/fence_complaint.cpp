#include "programs/kit/fences/fence_complaint.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

/* Held for a push or a swap only. */
SRWLOCK lock = SRWLOCK_INIT;
std::vector<FenceFinding> kept;
/* A plugin that complains on every call of a long run is named often
   enough: the rest is counted, not kept. */
const size_t KEPT_MAX = 100;
size_t not_kept;

}  // namespace

void fence_complain(const std::string &why, bool fails) {
    AcquireSRWLockExclusive(&lock);
    if (kept.size() < KEPT_MAX)
        kept.push_back({why, fails});
    else
        ++not_kept;
    ReleaseSRWLockExclusive(&lock);
}

std::vector<FenceFinding> fence_complaints() {
    std::vector<FenceFinding> taken;
    AcquireSRWLockExclusive(&lock);
    taken.swap(kept);
    if (not_kept) taken.push_back({std::to_string(not_kept) + " more such finding(s) not kept", true});
    not_kept = 0;
    ReleaseSRWLockExclusive(&lock);
    return taken;
}
