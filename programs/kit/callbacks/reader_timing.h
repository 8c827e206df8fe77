/* Each reader call timed alone, as each writer is (writer_timing.h): the
   reader's fence (reader_fence.h) reads the clock just before and after
   the plugin's reader, in the restore, the probe and the commit alike;
   the copy of the view and the checks after it are outside. */
#ifndef TRAILMARK_TOOLS_KIT_READER_TIMING_H
#define TRAILMARK_TOOLS_KIT_READER_TIMING_H

/* Around the plugin's reader. */
void reader_timing_begin();
void reader_timing_end();
/* The time of the reader call that returned last, once: true with
   *microseconds set when one was timed since the previous take. trailmark
   reports a reader call right after it returns, so the watcher takes it
   there. */
bool reader_timing_take(long *microseconds);

#endif
