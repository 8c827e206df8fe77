#include "sections/registry.h"

#include <string.h>

#include "host/globals.h"
#include "sections/diagnostics.h"
#include "sections/dispatch.h"

extern "C" {

section_registry rp4 = {{}, 0, META_HEADER_SIZE, J5_FILE_RP4};
section_registry gst = {{}, 0, META_HEADER_SIZE, J5_FILE_GST};

/* A byte allowed in section names, of GST sections too despite the name. */
int rp4_id_char(int c) {
    unsigned u = (unsigned char)c;
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_';
}

/* Length of a name or version field, or SECTION_FIELD when no NUL lies
   within its 32 bytes; never reads further. */
static size_t field_length(const char *text) {
    const void *end = memchr(text, '\0', SECTION_FIELD);
    return end ? (size_t)((const char *)end - text) : (size_t)SECTION_FIELD;
}

uint32_t register_section_why(section_registry *registry, const char *name, const char *version,
                              uint32_t format, uint32_t capacity, section_writer writer,
                              rp4_reader reader_rp4, gst_reader reader_gst) {
    if (game == 0) return J5_REFUSED_NOT_APPLIED;
    if (dispatching) return J5_REFUSED_DURING_DELIVERY;
    if (name == nullptr || name[0] == '\0') return J5_REFUSED_NAME_EMPTY;
    if (version == nullptr) return J5_REFUSED_VERSION_MISSING;
    size_t name_len = field_length(name), version_len = field_length(version);
    if (name_len >= SECTION_FIELD) return J5_REFUSED_NAME_TOO_LONG;
    if (version_len >= SECTION_FIELD) return J5_REFUSED_VERSION_TOO_LONG;
    uint32_t parts[3];
    if (!j5_version_parse(version, parts)) return J5_REFUSED_VERSION_SYNTAX;
    if (format == 0) return J5_REFUSED_FORMAT_ZERO;
    if (writer == nullptr && reader_rp4 == nullptr && reader_gst == nullptr) return J5_REFUSED_NO_CALLBACKS;
    if (writer && (capacity < 1 || capacity > SECTION_CAPACITY_LIMIT)) return J5_REFUSED_CAPACITY;
    if (registry->count == SECTION_SLOTS) return J5_REFUSED_REGISTRY_FULL;
    for (size_t i = 0; i < name_len; ++i)
        if (!rp4_id_char(name[i])) return J5_REFUSED_NAME_CHARS;
    for (uint32_t i = 0; i < registry->count; ++i)
        if (strcmp(registry->slots[i].name, name) == 0) return J5_REFUSED_DUPLICATE;
    if (writer && registry->total + capacity > SECTION_CAPACITY_LIMIT) return J5_REFUSED_BUDGET;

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
    return J5_REFUSED_NONE;
}

int register_section(section_registry *registry, const char *name, const char *version,
                     uint32_t format, uint32_t capacity, section_writer writer, rp4_reader reader_rp4,
                     gst_reader reader_gst) {
    return register_section_why(registry, name, version, format, capacity, writer, reader_rp4,
                                reader_gst) == J5_REFUSED_NONE;
}

/* Both exports: the abi first, then the registry's checks; the watcher and
   last_refusal learn the outcome either way. A caller of another abi may
   mean something else by every other argument, so none of them is read,
   not even the name for the watcher; nor is the name of a call refused
   before its checks reached it. */
static int register_export(section_registry *registry, uint32_t abi, const char *name,
                           const char *version, uint32_t format, uint32_t capacity,
                           section_writer writer, rp4_reader reader_rp4, gst_reader reader_gst) {
    if (abi != J5_SECTIONS_ABI) {
        note_registration(registry->file, nullptr, J5_REFUSED_ABI);
        return 0;
    }
    uint32_t reason =
        register_section_why(registry, name, version, format, capacity, writer, reader_rp4, reader_gst);
    /* Refused before the name was looked at: it may not be readable yet. */
    bool name_unread = reason == J5_REFUSED_NOT_APPLIED || reason == J5_REFUSED_DURING_DELIVERY;
    note_registration(registry->file, name_unread ? nullptr : name, reason);
    return reason == J5_REFUSED_NONE;
}

int J5_CDECL J5RP4_Register(uint32_t abi, const char *name, const char *version, uint32_t format,
                            uint32_t capacity, section_writer writer, rp4_reader reader) {
    return register_export(&rp4, abi, name, version, format, capacity, writer, reader,
                           nullptr);
}

int J5_CDECL J5GST_RegisterMetadata(uint32_t abi, const char *name, const char *version,
                                    uint32_t format, uint32_t capacity, section_writer writer,
                                    gst_reader reader) {
    return register_export(&gst, abi, name, version, format, capacity, writer, nullptr,
                           reader);
}

}
