#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "programs/inspect/explorer.h"
#include "programs/inspect/inspect.h"
#include "trailmark_version.h"

#ifdef _WIN32
#include <windows.h>

#include "programs/inspect/wide.h"

namespace {

/* How the tool was started. TRAILMARK_INSPECT_CONSOLE_PROCESSES and
   TRAILMARK_INSPECT_CONSOLE_INPUT stand in for the console's process count
   and for a keyboard on standard input in tests, where Wine gives a
   program neither. */
StartSigns start_signs() {
    StartSigns s;
    if (const char *given = getenv("TRAILMARK_INSPECT_CONSOLE_PROCESSES")) {
        s.console_processes = strtoul(given, nullptr, 10);
    } else {
        DWORD list[4];
        s.console_processes = GetConsoleProcessList(list, 4);
    }
    if (const char *given = getenv("TRAILMARK_INSPECT_CONSOLE_INPUT")) {
        s.input_is_console = strcmp(given, "1") == 0;
    } else {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode;
        s.input_is_console = in != nullptr && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_CHAR &&
                             GetConsoleMode(in, &mode) != 0;
    }
    return s;
}

}  // namespace
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
    utf8_command_line(&argc, &argv);
    console_in_utf8();
    if (started_from_explorer(start_signs(), argc, argv)) return run_explorer(argc, argv, stdin, stdout);
#endif
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("trailmark-inspect %s\n", TRAILMARK_VERSION);
        return 0;
    }
    return inspect_main(argc, argv, stdout, stderr);
}
