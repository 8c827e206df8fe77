#include "loader/pe_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

uint32_t u16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t u32(const uint8_t *p) { return u16(p) | u16(p + 2) << 16; }

const uint32_t MACHINE_I386 = 0x14C, MACHINE_AMD64 = 0x8664, FILE_DLL = 0x2000;
const uint32_t OPTIONAL_PE32 = 0x10B;
const size_t PLUGIN_FILE_MAX = 64u << 20;
const uint32_t EXPORTS_MAX = 0x10000, IMPORTS_MAX = 0x1000;
const size_t NAME_MAX = 512;

/* Offset of the "PE\0\0" signature in a mapped image or a file. */
uint32_t nt_offset(const uint8_t *head) { return u32(head + 0x3C); }

/* A PE file read whole, with its headers checked as far as they are read. */
struct PeFile {
    std::vector<uint8_t> bytes;
    uint32_t nt = 0;
    std::string problem;

    bool has(uint64_t at, uint64_t size) const { return at + size <= bytes.size(); }

    /* File offset of an RVA, or 0 when no section holds it. */
    uint32_t offset_of(uint32_t rva, uint32_t size) const {
        uint32_t sections = nt + 24 + u16(&bytes[nt + 20]), count = u16(&bytes[nt + 6]);
        for (uint32_t i = 0; i < count && has(sections + 40 * i, 40); ++i) {
            const uint8_t *s = &bytes[sections + 40 * i];
            uint32_t va = u32(s + 12), raw_size = u32(s + 16), raw = u32(s + 20);
            if (rva >= va && (uint64_t)rva + size <= (uint64_t)va + raw_size && has((uint64_t)raw + (rva - va), size))
                return raw + (rva - va);
        }
        return 0;
    }

    /* The NUL-terminated name at an RVA, "" when no section holds it;
       at most NAME_MAX bytes, never past the file. */
    std::string name_at(uint32_t rva) const {
        uint32_t at = offset_of(rva, 1);
        std::string name;
        for (uint32_t i = at; at != 0 && i < bytes.size() && bytes[i] != 0 && name.size() < NAME_MAX; ++i)
            name += (char)bytes[i];
        return name;
    }

    /* The export directory's tables as file offsets; false without one. */
    struct Exports {
        uint32_t count = 0, names = 0, functions = 0, name_rvas = 0, ordinals = 0;
    };
    bool exports(Exports *e) const {
        uint32_t dir = offset_of(u32(&bytes[nt + 24 + 96]), 40);
        if (dir == 0) return false;
        e->count = u32(&bytes[dir + 20]), e->names = u32(&bytes[dir + 24]);
        if (e->count > EXPORTS_MAX || e->names > EXPORTS_MAX) return false; /* keeps the sizes below from wrapping */
        e->functions = offset_of(u32(&bytes[dir + 28]), 4 * e->count);
        e->name_rvas = offset_of(u32(&bytes[dir + 32]), 4 * e->names);
        e->ordinals = offset_of(u32(&bytes[dir + 36]), 2 * e->names);
        return e->functions != 0 && e->name_rvas != 0 && e->ordinals != 0;
    }

    /* RVA of an export by name, or 0. */
    uint32_t export_rva(const char *name) const {
        Exports e;
        if (!exports(&e)) return 0;
        size_t length = std::strlen(name) + 1;
        for (uint32_t i = 0; i < e.names; ++i) {
            uint32_t at = offset_of(u32(&bytes[e.name_rvas + 4 * i]), (uint32_t)length);
            if (at == 0 || std::memcmp(&bytes[at], name, length) != 0) continue;
            uint32_t index = u16(&bytes[e.ordinals + 2 * i]);
            if (index >= e.count) return 0;
            return u32(&bytes[e.functions + 4 * index]);
        }
        return 0;
    }

    std::vector<std::string> export_names() const {
        std::vector<std::string> names;
        Exports e;
        if (exports(&e))
            for (uint32_t i = 0; i < e.names; ++i) names.push_back(name_at(u32(&bytes[e.name_rvas + 4 * i])));
        return names;
    }

    /* The DLL names of the import directory, in its order. */
    std::vector<std::string> imports() const {
        std::vector<std::string> names;
        if (!has(nt + 24 + 112, 0) || u32(&bytes[nt + 24 + 92]) < 2) return names; /* no import directory entry */
        uint32_t rva = u32(&bytes[nt + 24 + 104]);
        for (uint32_t i = 0; rva != 0 && i < IMPORTS_MAX; ++i) {
            uint32_t at = offset_of(rva + 20 * i, 20);
            if (at == 0 || u32(&bytes[at + 12]) == 0) break; /* the all-zero entry ends the list */
            std::string name = name_at(u32(&bytes[at + 12]));
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }
};

PeFile read_pe(const std::string &path) {
    PeFile pe;
#ifdef _WIN32
    /* Paths are UTF-8; Windows opens them as UTF-16. */
    wchar_t wide[4096];
    FILE *f = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide, 4096) > 0
                  ? _wfopen(wide, L"rb")
                  : nullptr;
#else
    FILE *f = std::fopen(path.c_str(), "rb");
#endif
    if (f == nullptr) return pe.problem = "no such file", pe;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && pe.bytes.size() <= PLUGIN_FILE_MAX)
        pe.bytes.insert(pe.bytes.end(), chunk, chunk + n);
    std::fclose(f);
    const std::vector<uint8_t> &b = pe.bytes;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return pe.problem = "not a Windows DLL (no MZ header)", pe;
    pe.nt = nt_offset(b.data());
    if (!pe.has(pe.nt, 24 + 96 + 8) || std::memcmp(&b[pe.nt], "PE\0\0", 4) != 0)
        return pe.problem = "not a Windows DLL (no PE header)", pe;
    uint32_t machine = u16(&b[pe.nt + 4]);
    if (machine == MACHINE_AMD64)
        return pe.problem = "a 64-bit module: the game is 32-bit, build the plugin for i686 (32-bit x86)", pe;
    if (machine != MACHINE_I386) {
        char text[96];
        std::snprintf(text, sizeof text, "built for machine 0x%X, not for 32-bit x86", machine);
        return pe.problem = text, pe;
    }
    if (u16(&b[pe.nt + 24]) != OPTIONAL_PE32) return pe.problem = "not a 32-bit PE file", pe;
    if (!(u16(&b[pe.nt + 22]) & FILE_DLL)) return pe.problem = "a program, not a DLL", pe;
    return pe;
}

/* The convention a decorated C name says J5_Apply was compiled with:
   stdcall _J5_Apply@4 (MSVC) or J5_Apply@4 (MinGW), fastcall @J5_Apply@4,
   vectorcall J5_Apply@@4; null for any other name. */
const char *decorated_convention(const std::string &name) {
    std::string plain = name;
    char lead = plain.empty() ? '\0' : plain[0];
    if (lead == '_' || lead == '@') plain.erase(0, 1);
    if (plain.compare(0, 9, "J5_Apply@") != 0) return nullptr;
    if (plain.compare(9, 1, "@") == 0) return "__vectorcall (/Gv)";
    return lead == '@' ? "__fastcall (/Gr)" : "__stdcall (/Gz)";
}

/* An export that is J5_Apply under another name: C++ mangling (GCC's
   _Z8J5_Apply..., MSVC's ?J5_Apply@@...) or a calling convention's
   decoration. */
std::string misnamed_apply(const PeFile &pe) {
    for (const std::string &name : pe.export_names()) {
        if ((name.compare(0, 2, "_Z") == 0 && name.find("J5_Apply") != std::string::npos) ||
            name.compare(0, 10, "?J5_Apply@") == 0)
            return "exports " + name + ": declare J5_Apply extern \"C\"";
        if (const char *convention = decorated_convention(name))
            return "exports " + name + ": J5_Apply was compiled as " + convention +
                   "; declare it J5_CDECL (the C calling convention, caller pops)";
    }
    return "";
}

}  // namespace

std::string pe_plugin_problem(const std::string &path) {
    PeFile pe = read_pe(path);
    if (!pe.problem.empty()) return pe.problem;
    if (pe.export_rva("J5_Apply") == 0) {
        std::string misnamed = misnamed_apply(pe);
        if (!misnamed.empty()) return misnamed;
        return "exports no J5_Apply: a section plugin starts like any loader plugin, in its J5_Apply";
    }
    return "";
}

std::vector<std::string> pe_imported_dlls(const std::string &path) {
    PeFile pe = read_pe(path);
    return pe.problem.empty() ? pe.imports() : std::vector<std::string>{};
}

std::string pe_manifest_id(const std::string &path) {
    PeFile pe = read_pe(path);
    if (!pe.problem.empty()) return "";
    uint32_t manifest = pe.export_rva("j5_manifest_data");
    uint32_t at = manifest ? pe.offset_of(manifest, 8) : 0;
    if (at == 0) return "";
    /* Word 1 is a pointer at the preferred base, as the file holds it. */
    uint32_t image_base = u32(&pe.bytes[pe.nt + 24 + 28]), pointer = u32(&pe.bytes[at + 4]);
    if (pointer < image_base) return "";
    uint32_t text = pe.offset_of(pointer - image_base, 1);
    if (text == 0) return "";
    std::string id;
    for (uint32_t i = text; i < pe.bytes.size() && pe.bytes[i] != 0 && id.size() < 64; ++i) id += (char)pe.bytes[i];
    return id;
}

std::string pe_export_name(const void *base) {
    const uint8_t *image = (const uint8_t *)base;
    const uint8_t *optional = image + nt_offset(image) + 24;
    uint32_t exports = u32(optional + 96); /* data directory 0 */
    if (exports == 0) return "";
    return (const char *)(image + u32(image + exports + 12));
}

uint32_t pe_image_size(const void *base) {
    const uint8_t *image = (const uint8_t *)base;
    return u32(image + nt_offset(image) + 24 + 56);
}
