/* What the game's plugin loader reads from a plugin and hands to it, and
   what trailmark.j5p asks of the loader: the manifest, the patch table and
   its record, the apply context of J5_Apply, and the shared-hook registry
   and module query a loader module may export. trailmark.j5p is such a
   plugin, and so is a section plugin: it exports a manifest, an empty patch
   table and J5_Apply, and the loader calls its J5_Apply after trailmark's.
   section-plugin-guide.md shows how; loader-guide.md, beside it in the
   release ZIP, is the loader's side.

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

/* Copies len bytes to the game's image at base + rva, whatever the page's
   protection, and returns non-zero; or changes nothing and returns 0. bytes
   and name (the patch record's name, or null) are valid only during the
   call. A plugin without patches never calls it. */
typedef int(J5_CDECL *j5_write_fn)(uint32_t rva, const void *bytes, uint32_t len, const char *name);
/* printf-style; every message of every plugin goes through it, one line
   each, without a newline. trailmark keeps it and calls it, on the game's
   thread too, for the life of the process. */
typedef void(J5_CDECL *j5_log_fn)(const char *fmt, ...);

/* Handed to J5_Apply by pointer. The record, pool and write need live only
   during that call; log must stay callable for the life of the process.
   trailmark calls write and log without testing them for null. */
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
   copies them (J5_MANIFEST does). trailmark never reads a manifest. */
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

/* The patch table: j5_def_count (a uint32_t) records, and j5_def_table, a
   pointer object holding the address of the first one. A section plugin
   patches nothing: it exports j5_def_count 0 and a null j5_def_table.
   trailmark applies its own nine records through write in its J5_Apply; a
   loader reads them and never applies them itself. */
enum j5_def_kind {
    DEF_CALL = 1,       /* CALL rel32 to target, then NOP (0x90) fill to len */
    DEF_JMP = 2,        /* JMP rel32 to target, then NOP fill to len */
    DEF_BYTES = 3,      /* the len bytes at bytes */
    DEF_SKIP = 4,       /* nothing */
    DEF_POOL_CALL = 5,  /* CALL rel32 to the context's pool + target, then NOP fill */
    DEF_POOL_JMP = 6,   /* JMP rel32 to the context's pool + target, then NOP fill */
    DEF_HOOK_CALL = 7,  /* shared hook on a CALL site (len 5) */
    DEF_HOOK_ENTRY = 8  /* shared hook on a function entry */
};

/* j5_link.abi, and what J5_SharedHookABI answers for a registry trailmark
   uses; j5_module_info.size. */
enum { J5_LINK_ABI = 1, J5_MODULE_INFO_SIZE = 24 };

/* The continuation of a hooked site: the hook's code goes on through next.
   It belongs to the plugin; whoever installs the hook fills next. */
typedef struct j5_link {
    uint32_t abi;      /* J5_LINK_ABI */
    uintptr_t next;    /* where the hooked code continues once installed */
    uint32_t spare;    /* the registry's to use; the plugin never touches it */
    uint32_t reserved; /* 0 */
} j5_link;

/* The record's word at offset 20 is read by kind, through an unnamed
   union: standard C++, and an extension every C99 compiler of the game's
   platform accepts. */
#if defined(__GNUC__) || defined(__clang__)
#define J5_LOADER_UNNAMED_ __extension__
#else
#define J5_LOADER_UNNAMED_
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#pragma warning(push)
#pragma warning(disable : 4201)
#endif

typedef struct j5_def {
    uint32_t kind;      /* enum j5_def_kind */
    uint32_t rva;       /* first byte replaced, from the game's base */
    uint32_t len;       /* bytes replaced */
    const char *expect; /* hex byte pairs expected at the site ("?" any nibble), or null: no test */
    /* DEF_CALL, DEF_JMP, DEF_HOOK_*: the code the site must reach;
       DEF_POOL_*: a byte offset into the pool; DEF_BYTES: not read. */
    const void *target;
    J5_LOADER_UNNAMED_ union {
        const uint8_t *bytes; /* DEF_BYTES */
        j5_link *link;        /* DEF_HOOK_*: never null */
    };
    uint32_t reserved; /* 0 */
    const char *name;  /* e.g. "rp4-meta.native-base", or null */
} j5_def;

#if defined(_MSC_VER) && !defined(__clang__)
#pragma warning(pop)
#endif

/* The module query's record: the caller sets size and zeroes the rest. */
typedef struct j5_module_info {
    uint32_t size;  /* J5_MODULE_INFO_SIZE */
    uint32_t state; /* filled by the loader */
    uint32_t more[4];
} j5_module_info;

/* Exports of a loader module that trailmark calls (loader-guide.md). */
typedef int(J5_CDECL *j5_shared_hook_abi_fn)(void);                   /* J5_SharedHookABI */
typedef int(J5_CDECL *j5_register_shared_hook_fn)(const j5_def *def); /* J5_RegisterSharedHook */
typedef int(J5_CDECL *j5_get_module_fn)(const char *id, j5_module_info *info); /* J5_GetModule */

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
J5_LOADER_ASSERT_(sizeof(j5_def) == 32, def_size);
J5_LOADER_ASSERT_(offsetof(j5_def, expect) == 12, def_expect);
J5_LOADER_ASSERT_(offsetof(j5_def, target) == 16, def_target);
J5_LOADER_ASSERT_(offsetof(j5_def, link) == 20, def_link);
J5_LOADER_ASSERT_(offsetof(j5_def, name) == 28, def_name);
J5_LOADER_ASSERT_(sizeof(j5_link) == 16, link_size);
J5_LOADER_ASSERT_(offsetof(j5_link, next) == 4, link_next);
J5_LOADER_ASSERT_(offsetof(j5_link, reserved) == 12, link_reserved);
J5_LOADER_ASSERT_(sizeof(j5_module_info) == J5_MODULE_INFO_SIZE, module_info_size);
J5_LOADER_ASSERT_(offsetof(j5_module_info, state) == 4, module_info_state);
#endif

#ifdef __cplusplus
}
#endif

#endif
