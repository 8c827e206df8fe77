/* j5_loader_module over Windows-style executable paths and loaded modules,
   listed in the stand-in: the module beside the executable first, else any
   loaded module of that name. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/loader_module.h"
#include "posix/faults.h"

namespace {

char beside_module, other_module, decoy_module;
HMODULE const BESIDE = &beside_module, ELSEWHERE = &other_module, DECOY = &decoy_module;

/* A folder path "C:\ddd...\" of exactly `length` characters. */
std::string folder_of_length(size_t length) { return "C:\\" + std::string(length - 4, 'd') + "\\"; }

struct Listed {
    std::string path;
    HMODULE handle;
};

struct Case {
    const char *what;
    std::string exe;              /* "" : GetModuleFileNameA fails */
    std::vector<Listed> modules;  /* in listing order */
    HMODULE want;
};

std::vector<Case> cases() {
    const std::string sys = "C:\\Windows\\System32\\ddraw.dll";
    const std::string dir259 = folder_of_length(259 - 9), dir260 = folder_of_length(260 - 9);
    const std::string exe259 = "C:\\G\\" + std::string(250, 'x') + ".exe";
    const std::string exe260 = "C:\\G\\" + std::string(251, 'x') + ".exe";
    const std::string exe300 = "C:\\G\\" + std::string(291, 'x') + ".exe";
    return {
        {"beside the exe preferred over one of the same name elsewhere", "C:\\Games\\Host\\host.exe",
         {{sys, ELSEWHERE}, {"C:\\Games\\Host\\ddraw.dll", BESIDE}}, BESIDE},
        {"none beside the exe: the one of that name", "C:\\Games\\Host\\host.exe", {{sys, ELSEWHERE}}, ELSEWHERE},
        {"none loaded at all", "C:\\Games\\Host\\host.exe", {}, nullptr},
        {"only beside the exe", "C:\\Games\\Host\\host.exe", {{"C:\\Games\\Host\\ddraw.dll", BESIDE}}, BESIDE},
        {"forward slashes separate too", "C:/Games/Host/host.exe",
         {{sys, ELSEWHERE}, {"C:/Games/Host/ddraw.dll", BESIDE}}, BESIDE},
        {"the file name after the last separator is replaced", "C:\\Games/Host\\bin/host.exe",
         {{sys, ELSEWHERE}, {"C:\\Games\\Host\\ddraw.dll", DECOY}, {"C:\\Games\\Host\\bin\\ddraw.dll", BESIDE}},
         BESIDE},
        {"combined path of 259 characters is used", dir259 + "host.exe",
         {{sys, ELSEWHERE}, {dir259 + "ddraw.dll", BESIDE}}, BESIDE},
        {"combined path of 260 characters falls back to the name", dir260 + "h.exe",
         {{sys, ELSEWHERE}, {dir260 + "ddraw.dll", BESIDE}}, ELSEWHERE},
        {"executable path of 259 characters is used", exe259, {{sys, ELSEWHERE}, {"C:\\G\\ddraw.dll", BESIDE}},
         BESIDE},
        {"executable path filling the 260-byte buffer falls back", exe260,
         {{sys, ELSEWHERE}, {"C:\\G\\ddraw.dll", BESIDE}}, ELSEWHERE},
        {"executable path longer than the buffer falls back", exe300,
         {{sys, ELSEWHERE}, {"C:\\G\\ddraw.dll", BESIDE}}, ELSEWHERE},
        {"executable path without a separator", "host.exe", {{sys, ELSEWHERE}, {"ddraw.dll", BESIDE}}, ELSEWHERE},
        {"no executable path", "", {{sys, ELSEWHERE}, {"C:\\Games\\Host\\ddraw.dll", BESIDE}}, ELSEWHERE},
    };
}

TEST(LoaderModule, FindsTheModuleBesideTheExecutableElseByName) {
    for (const Case &c : cases()) {
        k32_clear_listed_modules();
        for (const Listed &m : c.modules) ASSERT_TRUE(k32_list_module(m.path.c_str(), m.handle));
        k32_set_module_file_name(c.exe.c_str());
        EXPECT_EQ(j5_loader_module("ddraw.dll"), c.want) << c.what;
    }
    k32_set_module_file_name(nullptr);
    k32_clear_listed_modules();
}

/* The rows above lean on the stand-in answering as Windows does. */
TEST(LoaderModule, StandInAnswersAsWindows) {
    const std::string exe260 = "C:\\G\\" + std::string(251, 'x') + ".exe";
    k32_set_module_file_name(exe260.c_str());
    char path[260];
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 260u) << "a full buffer reports its size";
    k32_set_module_file_name("");
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    k32_set_module_file_name(nullptr);

    k32_list_module("C:\\Games\\Host\\DDRAW.DLL", BESIDE);
    EXPECT_EQ(GetModuleHandleA("c:/games/host/ddraw.dll"), BESIDE) << "paths compare without case or separator kind";
    EXPECT_EQ(GetModuleHandleA("ddraw.dll"), BESIDE) << "a bare name matches the file name";
    EXPECT_EQ(GetModuleHandleA("D:\\Games\\Host\\ddraw.dll"), nullptr) << "a path matches whole";
    EXPECT_EQ(GetModuleHandleA("Host\\ddraw.dll"), nullptr);
    k32_clear_listed_modules();
}

}  // namespace
