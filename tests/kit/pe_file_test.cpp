/* The loader's look at a plugin file (loader/pe_file.cpp) over generated
   PE files: a sound plugin, each way of not being one, the manifest id,
   the imported DLLs, the runtime DLLs Windows does not ship
   (programs/kit/start/unshipped_runtime.cpp), and every truncation of a sound
   file. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loader/pe_file.h"
#include "tests/support/temp_dir.h"
#include "programs/kit/start/unshipped_runtime.h"

namespace {

const uint32_t IMAGE_BASE = 0x10000000, SECTION_RVA = 0x1000, SECTION_FILE = 0x200;
const uint32_t NT = 0x40, OPTIONAL = NT + 24, SECTIONS = OPTIONAL + 224;

struct PeShape {
    uint16_t machine = 0x14C;
    uint16_t characteristics = 0x2102; /* DLL, 32-bit, executable */
    uint16_t optional_magic = 0x10B;
    std::vector<std::string> exports = {"J5_Apply", "j5_manifest_data"};
    std::string manifest_id = "kit.sound";
    std::vector<std::string> imports = {"KERNEL32.dll", "libstdc++-6.dll"};
    uint32_t data_directories = 16;
};

const uint32_t IMPORTS = 0x200, IMPORT_NAMES = 0x280; /* in the section */

void put16(Bytes &b, size_t at, uint16_t v) { b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8); }

/* A PE file with one section holding an export directory, the exports'
   names, an import directory (names only) and a manifest whose word 1
   points (at the preferred base) at its id. */
Bytes make_pe(const PeShape &shape) {
    Bytes data(0x400, 0);
    uint32_t n = (uint32_t)shape.exports.size();
    uint32_t functions = 40, names = functions + 4 * n, ordinals = names + 4 * n, strings = ordinals + 2 * n + 2;
    uint32_t at = strings;
    for (uint32_t i = 0; i < n; ++i) {
        /* Every function's address is the manifest's: only j5_manifest_data is read. */
        put_u32(data, functions + 4 * i, SECTION_RVA + 0x300);
        put_u32(data, names + 4 * i, SECTION_RVA + at);
        put16(data, ordinals + 2 * i, (uint16_t)i);
        std::memcpy(&data[at], shape.exports[i].c_str(), shape.exports[i].size() + 1);
        at += (uint32_t)shape.exports[i].size() + 1;
    }
    put_u32(data, 20, n), put_u32(data, 24, n);
    put_u32(data, 28, SECTION_RVA + functions), put_u32(data, 32, SECTION_RVA + names);
    put_u32(data, 36, SECTION_RVA + ordinals);
    put_u32(data, 0x300, 2);
    put_u32(data, 0x304, IMAGE_BASE + SECTION_RVA + 0x380);
    std::memcpy(&data[0x380], shape.manifest_id.c_str(), shape.manifest_id.size() + 1);
    at = IMPORT_NAMES;
    for (size_t i = 0; i < shape.imports.size(); ++i) { /* then the all-zero entry */
        put_u32(data, IMPORTS + 20 * i + 12, SECTION_RVA + at);
        std::memcpy(&data[at], shape.imports[i].c_str(), shape.imports[i].size() + 1);
        at += (uint32_t)shape.imports[i].size() + 1;
    }

    Bytes pe(SECTION_FILE, 0);
    pe[0] = 'M', pe[1] = 'Z';
    put_u32(pe, 0x3C, NT);
    std::memcpy(&pe[NT], "PE\0\0", 4);
    put16(pe, NT + 4, shape.machine);
    put16(pe, NT + 6, 1);
    put16(pe, NT + 20, 224);
    put16(pe, NT + 22, shape.characteristics);
    put16(pe, OPTIONAL, shape.optional_magic);
    put_u32(pe, OPTIONAL + 28, IMAGE_BASE);
    put_u32(pe, OPTIONAL + 56, SECTION_RVA + 0x1000);
    put_u32(pe, OPTIONAL + 92, shape.data_directories);
    put_u32(pe, OPTIONAL + 96, SECTION_RVA);
    put_u32(pe, OPTIONAL + 100, 40);
    put_u32(pe, OPTIONAL + 104, SECTION_RVA + IMPORTS);
    put_u32(pe, OPTIONAL + 108, 20 * ((uint32_t)shape.imports.size() + 1));
    std::memcpy(&pe[SECTIONS], ".edata", 6);
    put_u32(pe, SECTIONS + 8, (uint32_t)data.size());
    put_u32(pe, SECTIONS + 12, SECTION_RVA);
    put_u32(pe, SECTIONS + 16, (uint32_t)data.size());
    put_u32(pe, SECTIONS + 20, SECTION_FILE);
    pe.insert(pe.end(), data.begin(), data.end());
    return pe;
}

std::string problem_of(const TempDir &dir, const Bytes &file) {
    write_file(dir.file("plugin.dll"), file);
    return pe_plugin_problem(dir.file("plugin.dll"));
}

TEST(PluginFile, ASoundPluginHasNoProblemAndNamesItsManifestId) {
    TempDir dir;
    EXPECT_EQ(problem_of(dir, make_pe(PeShape{})), "");
    EXPECT_EQ(pe_manifest_id(dir.file("plugin.dll")), "kit.sound");
}

TEST(PluginFile, EachWayOfNotBeingAPluginIsNamed) {
    struct Case {
        const char *what;
        void (*change)(PeShape &);
        const char *problem;
    } const cases[] = {
        {"x86-64", [](PeShape &s) { s.machine = 0x8664; }, "a 64-bit module"},
        {"ARM", [](PeShape &s) { s.machine = 0x1C4; }, "built for machine 0x1C4"},
        {"PE32+ header", [](PeShape &s) { s.optional_magic = 0x20B; }, "not a 32-bit PE file"},
        {"a program", [](PeShape &s) { s.characteristics = 0x0102; }, "a program, not a DLL"},
        {"no J5_Apply", [](PeShape &s) { s.exports = {"j5_manifest_data", "J5_Apply_"}; }, "exports no J5_Apply"},
        {"no exports", [](PeShape &s) { s.exports = {}; }, "exports no J5_Apply"},
        {"C++ name (GCC)", [](PeShape &s) { s.exports = {"_Z8J5_ApplyPK12j5_apply_ctx", "j5_manifest_data"}; },
         "exports _Z8J5_ApplyPK12j5_apply_ctx: declare J5_Apply extern \"C\""},
        {"C++ name (MSVC)", [](PeShape &s) { s.exports = {"?J5_Apply@@YAHPBUj5_apply_ctx@@@Z"}; },
         "exports ?J5_Apply@@YAHPBUj5_apply_ctx@@@Z: declare J5_Apply extern \"C\""},
        {"stdcall name (MinGW)", [](PeShape &s) { s.exports = {"J5_Apply@4"}; },
         "exports J5_Apply@4: J5_Apply was compiled as __stdcall (/Gz); declare it J5_CDECL"},
        {"stdcall name (MSVC)", [](PeShape &s) { s.exports = {"j5_manifest_data", "_J5_Apply@4"}; },
         "exports _J5_Apply@4: J5_Apply was compiled as __stdcall (/Gz); declare it J5_CDECL"},
        {"fastcall name", [](PeShape &s) { s.exports = {"@J5_Apply@4"}; },
         "exports @J5_Apply@4: J5_Apply was compiled as __fastcall (/Gr); declare it J5_CDECL"},
        {"vectorcall name", [](PeShape &s) { s.exports = {"J5_Apply@@4"}; },
         "exports J5_Apply@@4: J5_Apply was compiled as __vectorcall (/Gv); declare it J5_CDECL"},
        {"C++ stdcall name (MSVC)", [](PeShape &s) { s.exports = {"?J5_Apply@@YGHPBUj5_apply_ctx@@@Z"}; },
         "exports ?J5_Apply@@YGHPBUj5_apply_ctx@@@Z: declare J5_Apply extern \"C\""},
        {"another name with @", [](PeShape &s) { s.exports = {"@J5_Applied@4", "_J5_Apply_@8"}; },
         "exports no J5_Apply: a section plugin"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        PeShape shape;
        c.change(shape);
        EXPECT_NE(problem_of(dir, make_pe(shape)).find(c.problem), std::string::npos) << c.what;
    }
    EXPECT_EQ(pe_plugin_problem(dir.file("missing.dll")), "no such file");
    EXPECT_EQ(problem_of(dir, Bytes{'M', 'Z'}), "not a Windows DLL (no MZ header)");
    Bytes no_pe = make_pe(PeShape{});
    no_pe[NT] = 'N';
    EXPECT_EQ(problem_of(dir, no_pe), "not a Windows DLL (no PE header)");
}

TEST(PluginFile, AManifestWithoutIdOrOutsideTheFileGivesNoId) {
    TempDir dir;
    PeShape shape;
    shape.exports = {"J5_Apply"};
    write_file(dir.file("plain.dll"), make_pe(shape));
    EXPECT_EQ(pe_manifest_id(dir.file("plain.dll")), "");
    Bytes far = make_pe(PeShape{});
    put_u32(far, SECTION_FILE + 0x304, IMAGE_BASE + 0x900000); /* id pointer past every section */
    write_file(dir.file("far.dll"), far);
    EXPECT_EQ(pe_manifest_id(dir.file("far.dll")), "");
}

TEST(PluginFile, TheImportedDllsAreListedInTheFilesOrder) {
    struct Case {
        const char *what;
        std::vector<std::string> imports;
        uint32_t data_directories;
        std::vector<std::string> listed;
    } const cases[] = {
        {"three", {"KERNEL32.dll", "libgcc_s_dw2-1.dll", "kit_absent.dll"}, 16,
         {"KERNEL32.dll", "libgcc_s_dw2-1.dll", "kit_absent.dll"}},
        {"none", {}, 16, {}},
        {"no import directory entry", {"KERNEL32.dll"}, 1, {}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        PeShape shape;
        shape.imports = c.imports;
        shape.data_directories = c.data_directories;
        write_file(dir.file("plugin.dll"), make_pe(shape));
        EXPECT_EQ(pe_imported_dlls(dir.file("plugin.dll")), c.listed) << c.what;
    }
    EXPECT_TRUE(pe_imported_dlls(dir.file("missing.dll")).empty());
    /* A name outside every section is left out; the list goes on. */
    Bytes far = make_pe(PeShape{});
    put_u32(far, SECTION_FILE + IMPORTS + 12, 0x900000);
    write_file(dir.file("far.dll"), far);
    EXPECT_EQ(pe_imported_dlls(dir.file("far.dll")), std::vector<std::string>{"libstdc++-6.dll"});
}

Bytes importing(std::vector<std::string> imports) {
    PeShape shape;
    shape.imports = std::move(imports);
    return make_pe(shape);
}

/* What Windows ships passes; each compiler runtime fails with its name and
   its fix, whatever the case of the name (the files exist nowhere here:
   the judgement is the file's, not the machine's). */
TEST(RuntimeImports, ARuntimeDllWindowsDoesNotShipIsNamedWithItsFix) {
    struct Case {
        const char *dll;
        const char *fix; /* null: Windows ships it */
    } const cases[] = {
        {"vcruntime140.dll", "/MT"},
        {"VCRUNTIME140_1.dll", "/MT"},
        {"MSVCP140.dll", "CMAKE_MSVC_RUNTIME_LIBRARY MultiThreaded"},
        {"msvcr120.dll", "/MT"},
        {"MSVCR71.dll", "/MT"},
        {"concrt140.dll", "/MT"},
        {"ucrtbased.dll", "a Debug build: build Release with the static runtime, /MT"},
        {"VCRUNTIME140D.dll", "/MT"},
        {"libgcc_s_dw2-1.dll", "-static-libgcc -static-libstdc++"},
        {"libstdc++-6.dll", "-static-libgcc -static-libstdc++"},
        {"libwinpthread-1.dll", "-static"},
        {"msvcrt.dll", nullptr},
        {"msvcp60.dll", nullptr},
        {"ucrtbase.dll", nullptr},
        {"api-ms-win-crt-runtime-l1-1-0.dll", nullptr},
        {"KERNEL32.dll", nullptr},
    };
    TempDir dir;
    for (const Case &c : cases) {
        write_file(dir.file("plugin.dll"), importing({"KERNEL32.dll", c.dll}));
        std::string why = unshipped_runtime(dir.file("plugin.dll"));
        if (c.fix == nullptr) {
            EXPECT_EQ(why, "") << c.dll;
            continue;
        }
        EXPECT_EQ(why.find(std::string("it imports ") + c.dll + ", which Windows does not ship"), 0u) << why;
        EXPECT_NE(why.find(c.fix), std::string::npos) << why;
    }
}

/* A DLL the plugin brings in its own folder is read too; one found
   elsewhere (or nowhere) is not the plugin's to answer for. */
TEST(RuntimeImports, ADllBesideThePluginIsReadForItsImports) {
    TempDir dir;
    write_file(dir.file("helper.dll"), importing({"KERNEL32.dll", "libstdc++-6.dll"}));
    write_file(dir.file("plugin.dll"), importing({"KERNEL32.dll", "helper.dll"}));
    std::string why = unshipped_runtime(dir.file("plugin.dll"));
    EXPECT_EQ(why.find("it imports libstdc++-6.dll (through helper.dll), which Windows does not ship"), 0u) << why;

    write_file(dir.file("other.dll"), importing({"absent.dll", "KERNEL32.dll"}));
    EXPECT_EQ(unshipped_runtime(dir.file("other.dll")), "");
    /* Two DLLs that import each other: read once each, and an answer. */
    write_file(dir.file("a.dll"), importing({"b.dll"}));
    write_file(dir.file("b.dll"), importing({"a.dll", "msvcrt.dll"}));
    EXPECT_EQ(unshipped_runtime(dir.file("a.dll")), "");
}

/* Every prefix of a sound file, and huge export counts: an answer, never a
   read past the bytes (AddressSanitizer watches). A prefix that ends in
   the headers is refused; longer ones may hold all that is read. */
TEST(PluginFile, TruncatedAndOversizedHeadersAreRefusedWithoutReadingPastTheFile) {
    TempDir dir;
    Bytes sound = make_pe(PeShape{});
    for (size_t length = 0; length < sound.size(); ++length) {
        Bytes prefix(sound.begin(), sound.begin() + (long)length);
        std::string problem = problem_of(dir, prefix);
        if (length < SECTION_FILE + 40) EXPECT_FALSE(problem.empty()) << "a " << length << "-byte prefix passed";
        pe_manifest_id(dir.file("plugin.dll"));
        pe_imported_dlls(dir.file("plugin.dll"));
    }
    /* Counts whose table sizes wrap to 0 in 32 bits, in a file without
       J5_Apply, so that a search would run on past the names. */
    PeShape no_apply;
    no_apply.exports = {"j5_manifest_data"};
    Bytes base = make_pe(no_apply);
    const uint32_t counts[][2] = {{0x10001u, 0x10001u}, {0x40000000u, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto &c : counts) {
        Bytes big = base;
        put_u32(big, SECTION_FILE + 20, c[0]);
        put_u32(big, SECTION_FILE + 24, c[1]);
        EXPECT_NE(problem_of(dir, big), "") << c[0];
        EXPECT_EQ(pe_manifest_id(dir.file("plugin.dll")), "") << c[0];
    }
}

}  // namespace
