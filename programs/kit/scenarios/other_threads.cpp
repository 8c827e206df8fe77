/*
 * Hands callbacks made on other threads over to the thread that runs the game. queue_call makes a
 * deep copy of the call's data and appends it under a lock; drain_queued_calls later takes the
 * whole queue and runs the handlers in order on the game's thread. game_thread_is_this must come
 * first, since it makes the lock that the others enter.
 */
#include "programs/kit/scenarios/other_threads.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

DWORD game_thread;
CRITICAL_SECTION lock;
std::vector<QueuedCall *> queued;
uint32_t not_kept;
/* A plugin thread that never stops calling must not fill the memory. */
const size_t MOST_QUEUED = 1000;

}  // namespace

void game_thread_is_this() {
    // The lock is made before game_thread is set: until then on_game_thread answers true on every
    // thread, so a caller that asks it first has no cause to queue.
    InitializeCriticalSection(&lock);
    game_thread = GetCurrentThreadId();
}

bool on_game_thread() { return game_thread == 0 || GetCurrentThreadId() == game_thread; }

void queue_call(void (*handler)(const QueuedCall &), const j5_event *event, const char *text, uint32_t number) {
    EnterCriticalSection(&lock);
    bool full = queued.size() >= MOST_QUEUED;
    not_kept += full ? 1 : 0;
    LeaveCriticalSection(&lock);
    if (full) return;
    // Allocated and filled outside the lock, which is held only to test the size and to append.
    QueuedCall *call = new QueuedCall;
    call->handler = handler;
    call->number = number;
    if (text) call->text = text;
    std::memset(&call->event, 0, sizeof call->event);
    std::memset(call->section, 0, sizeof call->section);
    if (event) {
        call->event = *event;
        // The plugin's pointers may be gone by the time of the drain, so each is cleared and set
        // again only to a copy.
        call->event.section = nullptr;
        call->event.view = nullptr;
        if (event->section) {
            // At most 31 characters are copied into the zeroed 32 bytes, so a longer name is cut
            // but still terminated.
            std::strncpy(call->section, event->section, sizeof call->section - 1);
            call->event.section = call->section;
        }
        if (event->view) {
            call->view = *event->view;
            call->version = event->view->version ? event->view->version : "";
            // These pointers lead into the call object itself. They stay valid because the queue
            // holds pointers and the object never moves.
            call->view.version = call->version.c_str();
            // Only the head is copied while view.length keeps the true size: for 40 bytes of data
            // the handler sees length 40 but may read just 16.
            uint32_t shown = event->view->length < sizeof call->head ? event->view->length : sizeof call->head;
            if (event->view->data) std::memcpy(call->head, event->view->data, shown);
            call->view.data = event->view->data ? call->head : nullptr;
            call->event.view = &call->view;
        }
    }
    EnterCriticalSection(&lock);
    queued.push_back(call);
    LeaveCriticalSection(&lock);
}

bool drain_queued_calls() {
    if (game_thread == 0 || !on_game_thread()) return false;
    /* A handler that drained again would run later calls inside an earlier
       one, and its flags (from_other_thread) would be cleared under it. */
    static bool draining;
    if (draining) return true;
    draining = true;
    /* One pass: a thread that keeps calling must not keep the game's here. */
    EnterCriticalSection(&lock);
    std::vector<QueuedCall *> calls;
    // Swapping empties the queue in one step, so the handlers run without the lock and other
    // threads can go on queueing for the next drain.
    calls.swap(queued);
    LeaveCriticalSection(&lock);
    for (QueuedCall *call : calls) {
        call->handler(*call);
        delete call;
    }
    draining = false;
    return true;
}

uint32_t calls_not_kept() {
    EnterCriticalSection(&lock);
    uint32_t n = not_kept;
    LeaveCriticalSection(&lock);
    return n;
}
