/* What the game's thread and process share with every plugin and that a
   callback must leave as it found it: the process's current directory
   (the game opens its files by relative paths), the x87 control word and
   the SSE control bits (precision, rounding, exception masks, flush to
   zero). trailmark's thunks give each handler a fresh x87 state and put
   the game's back when it returns, but the writers and readers called in
   one handler run one after the other with whatever the one before left.
   The stand-ins take the state before each callback and compare it after. */
#ifndef TRAILMARK_TOOLS_KIT_SHARED_STATE_H
#define TRAILMARK_TOOLS_KIT_SHARED_STATE_H

#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

struct SharedState {
    wchar_t folder[MAX_PATH + 1];
    bool folder_known;
    uint16_t x87;
    uint32_t mxcsr;
};

/* On the callback's thread, right before it runs. */
void shared_state_take(SharedState *before);
/* Right after it returned: whatever it changed is complained of
   (fence_complaint.h), naming the callback ("rp4 writer", the section and
   its plugin), and put back, so that the next callback starts from the
   state this one was given. */
void shared_state_check(const SharedState &before, const char *kind, const char *role, const char *section,
                        const char *plugin);

#endif
