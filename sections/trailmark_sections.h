/* trailmark section service: attach your plugin's own data to the host's RP4
   and GST files.

   Include this header, find the exports in the loaded module
   "trailmark.j5p" (GetModuleHandleA + GetProcAddress), and register a
   section with a writer (called on every save) and/or a reader (called on
   every restore or load). See README.md, "Writing a section plugin". */
#ifndef TRAILMARK_SECTIONS_H
#define TRAILMARK_SECTIONS_H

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

/* ABI number passed to the registration exports and J5GST_GetMetadataIO. */
#define J5_SECTIONS_ABI 1u

/* Limits of a section. */
#define J5_SECTION_NAME_MAX 31u    /* bytes a-z 0-9 - . _ */
#define J5_SECTION_VERSION_MAX 31u /* "1", "1.2" or "1.2.3", each part <= 4294967295 */
#define J5_SECTION_CAPACITY_MAX 0xFFFA0u

/* Status handed to readers. */
enum {
    STATUS_PRESENT = 1,  /* the file holds your section; view describes it */
    STATUS_ABSENT = 0,   /* the file holds no section of yours; view is null */
    STATUS_INVALID = -1  /* the file's metadata was damaged (RP4 only); view is null */
};

/* Valid only during the reader call: copy what you keep. */
typedef struct section_view {
    const char *version;
    uint32_t format;
    const uint8_t *data;
    uint32_t length;
} section_view;

/* Write at most capacity bytes at dest; return how many (0 leaves the
   section out of this file). */
typedef uint32_t(J5_CDECL *section_writer)(uint8_t *dest, uint32_t capacity);
typedef void(J5_CDECL *rp4_reader)(int status, const section_view *view);
/* native/tail: the GST data being loaded; commit 0 while the file is
   examined (return 0 to refuse the load), 1 when it is taken. */
typedef int(J5_CDECL *gst_reader)(int status, const section_view *view, void *native, void *tail,
                                  int commit);

/* Driving GST metadata outside the host's own save and load. */
typedef struct gst_io_table {
    void(J5_CDECL *capture)(void);
    const uint8_t *(J5_CDECL *captured)(uint32_t *size);
    int(J5_CDECL *load)(const uint8_t *block, uint32_t size, void *native, void *tail, int commit);
    int(J5_CDECL *has_reader)(const uint8_t *block, uint32_t size, const char *name, uint32_t format);
} gst_io_table;

/* Exports of trailmark.j5p, as pointer types for GetProcAddress. 1 when
   registered, 0 when refused. */
typedef int(J5_CDECL *J5RP4_Register_fn)(uint32_t abi, const char *name, const char *version,
                                         uint32_t format, uint32_t capacity, section_writer writer,
                                         rp4_reader reader);
typedef int(J5_CDECL *J5GST_RegisterMetadata_fn)(uint32_t abi, const char *name, const char *version,
                                                 uint32_t format, uint32_t capacity,
                                                 section_writer writer, gst_reader reader);
typedef const gst_io_table *(J5_CDECL *J5GST_GetMetadataIO_fn)(uint32_t abi);

#define J5_SECTIONS_ASSERT_(cond, tag) typedef char j5_sections_assert_##tag[(cond) ? 1 : -1]
#if UINTPTR_MAX == 0xFFFFFFFFu
J5_SECTIONS_ASSERT_(sizeof(section_view) == 16, section_view_is_four_words);
J5_SECTIONS_ASSERT_(sizeof(gst_io_table) == 16, gst_io_table_is_four_words);
#endif

#ifdef __cplusplus
}
#endif

#endif
