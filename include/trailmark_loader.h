/* What the game's plugin loader reads from a plugin and hands to it: the
   manifest, the patch table and the apply context of J5_Apply. trailmark.j5p
   is such a plugin, and so is a section plugin: it exports a manifest, an
   empty patch table and J5_Apply, and the loader calls its J5_Apply after
   trailmark's. The guide, section-plugin-guide.md, shows how.

   Plain C99 or C++; every callback and export uses the C calling
   convention (caller pops). */
#ifndef TRAILMARK_LOADER_H
#define TRAILMARK_LOADER_H

#include <stddef.h>
#include <stdint.h>

#ifndef J5_CDECL
#if defined(_WIN32) && !defined(_WIN64)
#define J5_CDECL __cdecl
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define J5_CDECL __attribute__((cdecl))
#else
#define J5_CDECL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* j5_apply_ctx.abi; a J5_Apply given any other value does nothing and
   returns 0. */
#define J5_APPLY_ABI 2u

/* Copies len bytes to the game's image at base + rva; non-zero on success.
   A plugin without patches never calls it. */
typedef int(J5_CDECL *j5_write_fn)(uint32_t rva, const void *bytes, uint32_t len, const char *name);
/* printf-style; every message of every plugin goes through it, one line
   each, without a newline. */
typedef void(J5_CDECL *j5_log_fn)(const char *fmt, ...);

/* Handed to J5_Apply by pointer; valid only during that call. */
typedef struct j5_apply_ctx {
    uint32_t abi;     /* J5_APPLY_ABI */
    uintptr_t base;   /* where the game's executable is loaded */
    uintptr_t pool;   /* executable memory reserved for the plugin, or 0 */
    j5_write_fn write;
    j5_log_fn log;
} j5_apply_ctx;

/* The loader's start call, exported as J5_Apply: 1 when the plugin is
   applied, 0 when it is not. */
typedef int(J5_CDECL *J5_Apply_fn)(const j5_apply_ctx *ctx);

/* The manifest, exported as the object j5_manifest_data itself. The unnamed
   words carry values whose meaning is the loader's; trailmark's manifest
   holds the J5_MANIFEST_WORD* values below, and a plugin for the same game
   copies them (J5_MANIFEST does). */
typedef struct j5_manifest {
    uint32_t word0;
    const char *id;      /* unique among the loader's plugins */
    const char *name;
    const char *version; /* the plugin's release, e.g. "1.1.0" */
    uint32_t word4;
    const char *word5;
    uint32_t word6;
    uint32_t words7_14[8];
    const char *description;
} j5_manifest;

#define J5_MANIFEST_WORD0 2u
#define J5_MANIFEST_WORD4 89u
#define J5_MANIFEST_WORD5 "cc eb fd 90 90 90 90"
#define J5_MANIFEST_WORD6 0x1000u

/* An initialiser for j5_manifest_data:
     j5_manifest j5_manifest_data = J5_MANIFEST("my_plugin", "My plugin", "1.0.0", "What it keeps"); */
#define J5_MANIFEST(id, name, version, description)                                                    \
    {J5_MANIFEST_WORD0, id, name, version, J5_MANIFEST_WORD4, J5_MANIFEST_WORD5, J5_MANIFEST_WORD6, \
     {0, 0, 0, 0, 0, 0, 0, 0}, description}

/* The patch table: j5_def_count (a uint32_t) rows of trailmark's patch
   record, and j5_def_table, a pointer object holding the address of the
   first row. A section plugin patches nothing: it exports j5_def_count 0
   and a null j5_def_table. */
struct j5_def;

/* The records are 32-bit words wherever pointers are. */
#define J5_LOADER_ASSERT_(cond, tag) typedef char j5_loader_assert_##tag[(cond) ? 1 : -1]
#if UINTPTR_MAX == 0xFFFFFFFFu
J5_LOADER_ASSERT_(sizeof(j5_apply_ctx) == 20, ctx_size);
J5_LOADER_ASSERT_(offsetof(j5_apply_ctx, base) == 4, ctx_base);
J5_LOADER_ASSERT_(offsetof(j5_apply_ctx, write) == 12, ctx_write);
J5_LOADER_ASSERT_(offsetof(j5_apply_ctx, log) == 16, ctx_log);
J5_LOADER_ASSERT_(sizeof(j5_manifest) == 64, manifest_size);
J5_LOADER_ASSERT_(offsetof(j5_manifest, version) == 12, manifest_version);
J5_LOADER_ASSERT_(offsetof(j5_manifest, word6) == 24, manifest_word6);
J5_LOADER_ASSERT_(offsetof(j5_manifest, description) == 60, manifest_description);
#endif

#ifdef __cplusplus
}
#endif

#endif
