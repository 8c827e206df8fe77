/* The kit's callbacks (trailmark's watcher, the loader's log, J5_HostCheck's
   fail) can be called on any thread a plugin starts. Only the thread that
   runs the game touches the run record: a call on another thread is copied
   into a queue here and handed to the same callback on the game's thread,
   the next time that thread calls one of them or drains the queue. A
   plugin thread that calls in a loop fills the queue to its limit; what
   comes after is counted, not kept. */
#ifndef TRAILMARK_TOOLS_KIT_OTHER_THREADS_H
#define TRAILMARK_TOOLS_KIT_OTHER_THREADS_H

#include <cstdint>
#include <string>

#include "trailmark_sections.h"

/* The calling thread runs the game from now on. */
void game_thread_is_this();
bool on_game_thread();

/* What the game's thread is handed for a queued call. */
struct QueuedCall {
    void (*handler)(const QueuedCall &call);
    j5_event event;      /* its section and view point into the copies below */
    char section[32];
    section_view view;
    std::string version;
    uint8_t head[16];
    std::string text;    /* a log line or a failure */
    uint32_t number = 0; /* the handler's own */
};

/* From another thread: copies and queues the call (event and view may be null). */
void queue_call(void (*handler)(const QueuedCall &), const j5_event *event, const char *text, uint32_t number);
/* On the game's thread: hands every queued call to its handler, in order;
   false when called on another thread. */
bool drain_queued_calls();
/* Calls from other threads not kept since the queue was full, so far. */
uint32_t calls_not_kept();

#endif
