/* What the test plugins of trailmark-host share: each is a loader plugin
   with an empty patch table (kit_plugin.c exports it, unless the plugin
   defines KIT_OWN_PATCH_TABLE) that registers its sections in its
   J5_Apply, after trailmark's. */
#ifndef TRAILMARK_TESTS_KIT_PLUGIN_H
#define TRAILMARK_TESTS_KIT_PLUGIN_H

#include <stdint.h>

#include "trailmark_sections.h"

#define KIT_EXPORT __declspec(dllexport)

typedef void(J5_CDECL *kit_log_fn)(const char *fmt, ...);

/* The loader's context: abi 2, the game's base, a pool, write and log. */
typedef struct kit_apply_ctx {
    uint32_t abi;
    uintptr_t base;
    uintptr_t pool;
    void *write;
    kit_log_fn log;
} kit_apply_ctx;

/* The manifest a loader reads: 2, then id, name and version. */
typedef struct kit_manifest {
    uint32_t kind;
    const char *id, *name, *version;
    uint32_t rest[12];
} kit_manifest;

extern J5RP4_Register_fn kit_rp4;
extern J5GST_RegisterMetadata_fn kit_gst;
extern kit_log_fn kit_log;

/* Finds trailmark's registration exports; 0 when trailmark is not loaded. */
int kit_find_trailmark(void);
/* The same, and keeps the loader's log. */
int kit_start(const kit_apply_ctx *ctx);
/* Logs what a reader received. */
void kit_log_view(const char *who, int status, const section_view *view);
/* Copies text (without its NUL) into dest; returns its length, or more
   than capacity when it does not fit, as an overflowing writer would. */
uint32_t kit_put(uint8_t *dest, uint32_t capacity, const char *text);

#endif
