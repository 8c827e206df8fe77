/* trailmark section service: attach your plugin's own data to the host's RP4
   and GST files.

   Include this header, find the exports in the loaded module
   "trailmark.j5p" (GetModuleHandleA + GetProcAddress), and register a
   section with a writer (called on every save) and/or a reader (called on
   every restore or load) from your plugin's J5_Apply, which the loader
   calls after trailmark's (trailmark_loader.h). Every rule, limit and
   refusal reason: section-plugin-guide.md, in the top folder of the
   release ZIP.

   Plain C99 or C++; every callback and export uses the C calling
   convention (caller pops). */
#ifndef TRAILMARK_SECTIONS_H
#define TRAILMARK_SECTIONS_H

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

/* ABI number passed to the registration exports and J5GST_GetMetadataIO;
   any other value is refused. */
#define J5_SECTIONS_ABI 1u

/* Limits of a section. */
#define J5_SECTION_NAME_MAX 31u    /* bytes a-z 0-9 - . _ */
#define J5_SECTION_VERSION_MAX 31u /* "1", "1.2" or "1.2.3", each part <= 4294967295 */
#define J5_SECTION_SLOTS 32u       /* sections per file kind */
/* Largest capacity one writer can get (alone in its registry); all writers
   of one file kind share a block of at most 1 MiB, 72 header bytes each. */
#define J5_SECTION_CAPACITY_MAX 0xFFFA0u
#define J5_BLOCK_MAX 0x100000u

/* Status handed to readers. */
enum {
    STATUS_PRESENT = 1,  /* the file holds your section; view describes it */
    STATUS_ABSENT = 0,   /* the file holds no section of yours; view is null */
    STATUS_INVALID = -1  /* the file's metadata was damaged (RP4 only); view is null */
};

/* Valid only during the reader call: copy what you keep. */
typedef struct section_view {
    const char *version; /* as the writer's plugin registered it, NUL-terminated */
    uint32_t format;
    const uint8_t *data;
    uint32_t length; /* at least 1 */
} section_view;

/* Write at most capacity bytes at dest; return how many (0 leaves the
   section out of this file, more than capacity loses the whole block). */
typedef uint32_t(J5_CDECL *section_writer)(uint8_t *dest, uint32_t capacity);
/* Called once per RP4 restore, whether or not the file holds the section. */
typedef void(J5_CDECL *rp4_reader)(int status, const section_view *view);
/* Called once with commit 0 while a GST file is examined (return 0 to
   refuse the load) and once with commit 1 when it is taken; native and tail
   point at the GST data of that phase. Non-zero means success. */
typedef int(J5_CDECL *gst_reader)(int status, const section_view *view, void *native, void *tail,
                                  int commit);

/* Driving GST metadata outside the host's own save and load. */
typedef struct gst_io_table {
    /* Builds a new snapshot block from the GST writers. */
    void(J5_CDECL *capture)(void);
    /* The snapshot block; *size 0 means there is none. Do not free it; it
       stays valid until the next capture. */
    const uint8_t *(J5_CDECL *captured)(uint32_t *size);
    /* Hands the block's sections to the GST readers: 0 when refused or the
       block is invalid, else the readers' combined result. */
    int(J5_CDECL *load)(const uint8_t *block, uint32_t size, void *native, void *tail, int commit);
    /* 1 when the block holds a section of that name and format and a GST
       reader is registered under that name. */
    int(J5_CDECL *has_reader)(const uint8_t *block, uint32_t size, const char *name, uint32_t format);
} gst_io_table;

/* Exports of trailmark.j5p. Registration returns 1 when the section was
   registered and 0 when it was refused. */
int J5_CDECL J5RP4_Register(uint32_t abi, const char *name, const char *version, uint32_t format,
                            uint32_t capacity, section_writer writer, rp4_reader reader);
int J5_CDECL J5GST_RegisterMetadata(uint32_t abi, const char *name, const char *version,
                                    uint32_t format, uint32_t capacity, section_writer writer,
                                    gst_reader reader);
/* The IO table for abi J5_SECTIONS_ABI, null for any other value. */
const gst_io_table *J5_CDECL J5GST_GetMetadataIO(uint32_t abi);

/* The same exports as pointer types, for GetProcAddress. */
typedef int(J5_CDECL *J5RP4_Register_fn)(uint32_t abi, const char *name, const char *version,
                                         uint32_t format, uint32_t capacity, section_writer writer,
                                         rp4_reader reader);
typedef int(J5_CDECL *J5GST_RegisterMetadata_fn)(uint32_t abi, const char *name, const char *version,
                                                 uint32_t format, uint32_t capacity,
                                                 section_writer writer, gst_reader reader);
typedef const gst_io_table *(J5_CDECL *J5GST_GetMetadataIO_fn)(uint32_t abi);

/* Diagnostics: why a registration was refused, and what trailmark handed
   to writers and readers. For plugin authors' tests and test hosts; the
   game runs the same with or without a watcher. */
#define J5_DIAGNOSTICS_ABI 1u

/* Reasons a registration is refused, in the order trailmark checks them
   (the exports check abi before anything else). */
enum {
    J5_REFUSED_NONE = 0,             /* registered */
    J5_REFUSED_NOT_APPLIED = 1,      /* trailmark's J5_Apply has not run yet */
    J5_REFUSED_ABI = 2,              /* abi is not J5_SECTIONS_ABI */
    J5_REFUSED_DURING_DELIVERY = 3,  /* called from a writer or a reader */
    J5_REFUSED_NAME_EMPTY = 4,       /* name null or "" */
    J5_REFUSED_VERSION_MISSING = 5,  /* version null */
    J5_REFUSED_NAME_TOO_LONG = 6,    /* no NUL within 32 bytes */
    J5_REFUSED_VERSION_TOO_LONG = 7, /* no NUL within 32 bytes */
    J5_REFUSED_VERSION_SYNTAX = 8,   /* not "N", "N.N" or "N.N.N" */
    J5_REFUSED_FORMAT_ZERO = 9,
    J5_REFUSED_NO_CALLBACKS = 10,    /* neither writer nor reader */
    J5_REFUSED_CAPACITY = 11,        /* writer with capacity 0 or above 0xFFFB8 */
    J5_REFUSED_REGISTRY_FULL = 12,   /* 32 sections of this file kind */
    J5_REFUSED_NAME_CHARS = 13,      /* a byte outside a-z 0-9 - . _ */
    J5_REFUSED_DUPLICATE = 14,       /* name taken in this file kind */
    J5_REFUSED_BUDGET = 15           /* the 1 MiB block budget is spent */
};

enum { J5_FILE_RP4 = 1, J5_FILE_GST = 2 };
enum { J5_EVENT_REGISTER = 1, J5_EVENT_WRITE = 2, J5_EVENT_READ = 3 };
enum { J5_PHASE_RESTORE = 1, J5_PHASE_PROBE = 2, J5_PHASE_COMMIT = 3 };

/* One thing trailmark did; valid only during the watcher call. */
typedef struct j5_event {
    uint32_t what;            /* J5_EVENT_* */
    uint32_t file;            /* J5_FILE_* */
    const char *section;      /* NUL-terminated, at most 31 bytes shown; null for a
                                 registration given no name, or refused for its
                                 abi, before J5_Apply or during a delivery: the
                                 name of such a call is never read */
    uint32_t phase;           /* READ: J5_PHASE_*; else 0 */
    int32_t status;           /* READ: STATUS_*; REGISTER: 1 registered, 0 refused */
    uint32_t reason;          /* REGISTER: J5_REFUSED_* */
    const section_view *view; /* READ with STATUS_PRESENT, else null */
    uint32_t capacity;        /* WRITE: the capacity offered */
    uint32_t written;         /* WRITE: what the writer returned */
    int32_t returned;         /* READ in a GST file: the reader's result */
} j5_event;

typedef void(J5_CDECL *j5_watcher)(const j5_event *event);

typedef struct j5_diagnostics {
    /* Reason of the latest registration call through either export, by
       any caller on any thread (one word per process); J5_REFUSED_NONE
       after a success. */
    uint32_t(J5_CDECL *last_refusal)(void);
    /* A short English sentence for a reason; never null. */
    const char *(J5_CDECL *refusal_text)(uint32_t reason);
    /* Calls watcher after every registration call, writer call and reader
       call, on the thread that made it; null stops. Threads may be inside
       the watcher at once, so it must be thread-safe. Not delivered: what
       a watcher call causes on its own thread (a registration it makes),
       and an event that comes while 16 other threads are inside the
       watcher, which dropped counts. With a watcher installed, trailmark
       reads up to 31 bytes of a refused registration's name to show it.
       One watcher per process: a later call replaces it. It belongs to the
       test host, and a plugin leaves it alone: trailmark-host checks after
       each plugin's J5_Apply and after each scenario that its watcher
       still hears a registration with abi 0 (refused, and reported), and
       fails a plugin that replaced it. */
    void(J5_CDECL *watch)(j5_watcher watcher);
    /* Events not delivered because 16 threads were inside the watcher,
       since the process started. */
    uint32_t(J5_CDECL *dropped)(void);
} j5_diagnostics;

/* The diagnostics table for abi J5_DIAGNOSTICS_ABI, null for any other value. */
const j5_diagnostics *J5_CDECL J5_GetDiagnostics(uint32_t abi);
typedef const j5_diagnostics *(J5_CDECL *J5_GetDiagnostics_fn)(uint32_t abi);

/* The plugin is 32-bit: these records are four 32-bit words. */
#define J5_SECTIONS_ASSERT_(cond, tag) typedef char j5_sections_assert_##tag[(cond) ? 1 : -1]
#if UINTPTR_MAX == 0xFFFFFFFFu
J5_SECTIONS_ASSERT_(sizeof(section_view) == 16, view_size);
J5_SECTIONS_ASSERT_(offsetof(section_view, version) == 0, view_version);
J5_SECTIONS_ASSERT_(offsetof(section_view, format) == 4, view_format);
J5_SECTIONS_ASSERT_(offsetof(section_view, data) == 8, view_data);
J5_SECTIONS_ASSERT_(offsetof(section_view, length) == 12, view_length);
J5_SECTIONS_ASSERT_(sizeof(gst_io_table) == 16, io_size);
J5_SECTIONS_ASSERT_(offsetof(gst_io_table, capture) == 0, io_capture);
J5_SECTIONS_ASSERT_(offsetof(gst_io_table, captured) == 4, io_captured);
J5_SECTIONS_ASSERT_(offsetof(gst_io_table, load) == 8, io_load);
J5_SECTIONS_ASSERT_(offsetof(gst_io_table, has_reader) == 12, io_has_reader);
J5_SECTIONS_ASSERT_(sizeof(int) == 4, int_size);
J5_SECTIONS_ASSERT_(sizeof(j5_event) == 40, event_size);
J5_SECTIONS_ASSERT_(offsetof(j5_event, view) == 24, event_view);
J5_SECTIONS_ASSERT_(sizeof(j5_diagnostics) == 16, diagnostics_size);
#endif

#ifdef __cplusplus
}
#endif

#endif
