#include "sections/registry.h"

#include <string.h>

#include "engine/globals.h"
#include "sections/dispatch.h"

extern "C" {

section_registry rp4 = {{}, 0, META_HEADER_SIZE};
section_registry gst = {{}, 0, META_HEADER_SIZE};

int rp4_id_char(int c) {
    unsigned u = (unsigned char)c;
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
}

int register_section(section_registry *registry, const char *name, const char *version,
                     uint32_t format, uint32_t capacity, section_writer writer, rp4_reader reader_rp4,
                     gst_reader reader_gst) {
    if (game == 0 || dispatching) return 0;
    if (name == nullptr || name[0] == '\0' || version == nullptr) return 0;
    size_t name_len = strlen(name), version_len = strlen(version);
    if (name_len >= SECTION_FIELD || version_len >= SECTION_FIELD) return 0;
    uint32_t parts[3];
    if (!j5_version_parse(version, parts)) return 0;
    if (format == 0) return 0;
    if (writer == nullptr && reader_rp4 == nullptr && reader_gst == nullptr) return 0;
    if (writer && (capacity < 1 || capacity > SECTION_CAPACITY_LIMIT)) return 0;
    if (registry->count == SECTION_SLOTS) return 0;
    for (size_t i = 0; i < name_len; ++i)
        if (!rp4_id_char(name[i])) return 0;
    for (uint32_t i = 0; i < registry->count; ++i)
        if (strcmp(registry->slots[i].name, name) == 0) return 0;
    if (writer && registry->total + capacity > SECTION_CAPACITY_LIMIT) return 0;

    section_slot *slot = &registry->slots[registry->count];
    memset(slot, 0, sizeof *slot);
    memcpy(slot->name, name, name_len + 1);
    memcpy(slot->version, version, version_len + 1);
    slot->format = format;
    slot->capacity = writer ? capacity : 0;
    slot->writer = writer;
    slot->reader_rp4 = reader_rp4;
    slot->reader_gst = reader_gst;
    registry->count += 1;
    if (writer) registry->total += SECTION_HEADER_SIZE + capacity;
    return 1;
}

int J5_CDECL J5RP4_Register(uint32_t abi, const char *name, const char *version, uint32_t format,
                            uint32_t capacity, section_writer writer, rp4_reader reader) {
    if (abi != J5_SECTIONS_ABI) return 0;
    return register_section(&rp4, name, version, format, capacity, writer, reader, nullptr);
}

int J5_CDECL J5GST_RegisterMetadata(uint32_t abi, const char *name, const char *version,
                                    uint32_t format, uint32_t capacity, section_writer writer,
                                    gst_reader reader) {
    if (abi != J5_SECTIONS_ABI) return 0;
    return register_section(&gst, name, version, format, capacity, writer, nullptr, reader);
}

}
