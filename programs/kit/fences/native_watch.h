/* A GST reader's native pointer in the probe is trailmark's copy of the
   file, from which the game's read is then served: the interface lets a
   reader write there (native is not const), and the game loads what it
   wrote. The stand-ins compare the copy's native part around each GST
   reader call of a probe, and a change fails, naming the reader and the
   bytes, unless the author declared it for that section
   (--allow-native-write NAME). */
#ifndef TRAILMARK_TOOLS_KIT_NATIVE_WATCH_H
#define TRAILMARK_TOOLS_KIT_NATIVE_WATCH_H

#include <string>
#include <vector>

struct FenceOwner;

/* The sections whose readers may write into native. */
void native_watch_allow(const std::vector<std::string> &sections);
/* Before a GST reader call: keeps the native part when this is a probe
   (commit 0, tail 4448 bytes into native) whose part is readable; false
   when nothing was kept. */
bool native_watch_take(const void *native, const void *tail, int commit);
/* After it, when native_watch_take kept it: the bytes the reader changed. */
void native_watch_check(const FenceOwner &owner);

#endif
