/* The two section registries and registration. */
#ifndef TRAILMARK_SECTIONS_REGISTRY_H
#define TRAILMARK_SECTIONS_REGISTRY_H

#include "engine/plugin_state.h"
#include "host/abi.h"
#include "sections/block_layout.h"
#include "trailmark_sections.h"

J5_BEGIN_C

typedef struct section_slot {
    char name[SECTION_FIELD];
    char version[SECTION_FIELD];
    uint32_t format;
    uint32_t capacity;
    section_writer writer;
    rp4_reader reader_rp4;
    gst_reader reader_gst;
} section_slot;

typedef struct section_registry {
    section_slot slots[SECTION_SLOTS];
    uint32_t count;
    uint32_t total; /* largest block the writers can produce */
    uint32_t file;  /* J5_FILE_RP4 or J5_FILE_GST: what its events report */
} section_registry;


int rp4_id_char(int c);
/* 1 for "a", "a.b" or "a.b.c" with decimal parts up to 4294967295. */
int j5_version_parse(const char *text, uint32_t out[3]);
/* The refusal checks in their fixed order: J5_REFUSED_NONE when the section
   was registered, else the first rule it broke (nothing changed, nothing
   logged). */
uint32_t register_section_why(section_registry *registry, const char *name, const char *version,
                              uint32_t format, uint32_t capacity, section_writer writer,
                              rp4_reader reader_rp4, gst_reader reader_gst);
/* The same as 1 (registered) or 0 (refused). */
int register_section(section_registry *registry, const char *name, const char *version,
                     uint32_t format, uint32_t capacity, section_writer writer, rp4_reader reader_rp4,
                     gst_reader reader_gst);

J5_EXPORT int J5_CDECL J5RP4_Register(uint32_t abi, const char *name, const char *version,
                                      uint32_t format, uint32_t capacity, section_writer writer,
                                      rp4_reader reader);
J5_EXPORT int J5_CDECL J5GST_RegisterMetadata(uint32_t abi, const char *name, const char *version,
                                              uint32_t format, uint32_t capacity,
                                              section_writer writer, gst_reader reader);

J5_END_C

#endif
