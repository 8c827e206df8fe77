#include "programs/inspect/wide.h"

#ifdef _WIN32
#include <stdlib.h>
#include <string.h>
#include <windows.h>
/* After windows.h, which it needs. */
#include <shellapi.h>

#include <string>
#include <vector>

Wide::Wide(const char *utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, text_, kChars);
    ok_ = n > 0;
    if (!ok_) text_[0] = L'\0';
}

bool utf8_of(const wchar_t *wide, char *out, size_t size) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, nullptr, nullptr);
    if (n > 0) return true;
    if (size > 0) out[0] = '\0';
    return false;
}

void utf8_command_line(int *argc, char ***argv) {
    /* Kept to the end of the program, as main's own are. */
    static std::vector<std::string> arguments;
    static std::vector<char *> pointers;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    for (int i = 0; i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? (size_t)n : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(strlen(arg.c_str()));
        arguments.push_back(arg);
    }
    LocalFree(wide);
    for (std::string &a : arguments) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
}

/* The console shows what the tool prints, UTF-8, in cmd and PowerShell
   alike; the console's own code page is given back at the end, since it
   outlives the program. Output to a file or pipe is UTF-8 either way. */
static UINT console_page_before = 0;
static void give_back_console_page() {
    if (console_page_before != 0) SetConsoleOutputCP(console_page_before);
}
void console_in_utf8() {
    UINT page = GetConsoleOutputCP();
    if (page == 0 || page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    console_page_before = page;
    atexit(give_back_console_page);
}

#endif
