/* Which thread is running, without a kernel32 call: trailmark imports no
   thread functions. */
#ifndef TRAILMARK_HOST_THREAD_TAG_H
#define TRAILMARK_HOST_THREAD_TAG_H

#include <stdint.h>

#ifdef _WIN32
/* The address of the thread's own environment block, which 32-bit Windows
   keeps at fs:0x18 (what NtCurrentTeb reads). */
static inline uintptr_t current_thread_tag(void) {
    uintptr_t teb;
    __asm__("movl %%fs:0x18, %0" : "=r"(teb));
    return teb;
}
#else
#include <pthread.h>
static inline uintptr_t current_thread_tag(void) { return (uintptr_t)pthread_self(); }
#endif

#endif
