/*
 * Snapshots the current directory, the x87 control word and MXCSR before a callback, then takes a
 * second snapshot after it, puts back what differs and reports all differences in one complaint.
 * Both calls must run on the same thread, because the two control registers belong to the thread.
 */
#include "programs/kit/callbacks/shared_state.h"

#include <cstdio>
#include <string>

#include "programs/kit/fences/fence_complaint.h"

namespace {

/* The x87 control word's defined bits (exception masks, precision,
   rounding, infinity), and MXCSR's bits but its sticky exception flags,
   which any SSE instruction may set. */
const uint16_t X87_CONTROL = 0x1F3F;
const uint32_t MXCSR_CONTROL = 0xFFC0;

std::string narrow(const wchar_t *text) {
    // One UTF-16 unit needs at most three UTF-8 bytes, so 260 units and the terminator fit.
    char out[3 * MAX_PATH + 1];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? out : "?";
}

}  // namespace

void shared_state_take(SharedState *s) {
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, s->folder);
    // On success n leaves out the terminator, so 260 still fits the buffer; a longer path returns
    // the size it needs, which is above 260, and a failure returns 0.
    s->folder_known = n > 0 && n <= MAX_PATH;
    if (!s->folder_known) s->folder[0] = 0;
    __asm__ volatile("fnstcw %0" : "=m"(s->x87));
    __asm__ volatile("stmxcsr %0" : "=m"(s->mxcsr));
}

void shared_state_check(const SharedState &before, const char *kind, const char *role, const char *section,
                        const char *plugin) {
    SharedState after;
    shared_state_take(&after);
    std::string words;
    char line[160];
    if (before.folder_known && after.folder_known && lstrcmpW(after.folder, before.folder) != 0) {
        words += "the process's current directory from " + narrow(before.folder) + " to " + narrow(after.folder);
        SetCurrentDirectoryW(before.folder);
    }
    if ((after.x87 & X87_CONTROL) != (before.x87 & X87_CONTROL)) {
        std::snprintf(line, sizeof line, "%sthe x87 control word from 0x%04x to 0x%04x", words.empty() ? "" : ", ",
                      before.x87 & X87_CONTROL, after.x87 & X87_CONTROL);
        words += line;
        __asm__ volatile("fldcw %0" : : "m"(before.x87));
    }
    // Raising just the inexact flag, 0x1F80 to 0x1FA0, masks to 0x1F80 on both sides and is no
    // change.
    if ((after.mxcsr & MXCSR_CONTROL) != (before.mxcsr & MXCSR_CONTROL)) {
        std::snprintf(line, sizeof line, "%sthe SSE control bits (MXCSR) from 0x%04lx to 0x%04lx",
                      words.empty() ? "" : ", ", (unsigned long)(before.mxcsr & MXCSR_CONTROL),
                      (unsigned long)(after.mxcsr & MXCSR_CONTROL));
        words += line;
        // The exception flags raised meanwhile stay; the control bits alone go back.
        uint32_t restored = (after.mxcsr & ~MXCSR_CONTROL) | (before.mxcsr & MXCSR_CONTROL);
        __asm__ volatile("ldmxcsr %0" : : "m"(restored));
    }
    if (words.empty()) return;
    fence_complain(std::string("the ") + role + " of " + kind + " section " + section + " of " +
                   (plugin[0] ? plugin : "its module") + " changed " + words +
                   ", which the callbacks after it and the game then run with: a callback puts back what it "
                   "changes of the process's and its thread's shared state before it returns");
}
