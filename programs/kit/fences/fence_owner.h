/* Whose callback a fence stands for, kept as fixed text so that a crash
   report can name it without allocating: the file kind, the section and
   the plugin whose code the callback is. */
#ifndef TRAILMARK_TOOLS_KIT_FENCE_OWNER_H
#define TRAILMARK_TOOLS_KIT_FENCE_OWNER_H

struct FenceOwner {
    char kind[4];      /* "rp4", "gst" */
    char section[32];
    char plugin[64];   /* file name of the module holding the callback, or "" */
};

/* Fills owner once trailmark has registered the section (so that name is
   a string of at most 31 bytes); callback: the plugin's writer or reader. */
void fence_owner_set(FenceOwner *owner, const char *kind, const char *name, const void *callback);

#endif
