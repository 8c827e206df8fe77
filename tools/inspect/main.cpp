#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/inspect/explorer.h"
#include "tools/inspect/inspect.h"
#include "trailmark_version.h"

#ifdef _WIN32
#include <windows.h>

namespace {

/* How many processes share this console. TRAILMARK_INSPECT_CONSOLE_PROCESSES
   stands in for the count in tests, where no console of its own can be
   had. */
unsigned long console_processes() {
    if (const char *given = getenv("TRAILMARK_INSPECT_CONSOLE_PROCESSES")) return strtoul(given, nullptr, 10);
    DWORD list[4];
    return GetConsoleProcessList(list, 4);
}

}  // namespace
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
    if (own_console(console_processes())) return run_explorer(argc, argv, stdin, stdout);
#endif
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("trailmark-inspect %s\n", TRAILMARK_VERSION);
        return 0;
    }
    return inspect_main(argc, argv, stdout, stderr);
}
