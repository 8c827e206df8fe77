#include <stdio.h>
#include <string.h>

#include "tools/inspect/inspect.h"
#include "trailmark_version.h"

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("trailmark-inspect %s\n", TRAILMARK_VERSION);
        return 0;
    }
    return inspect_main(argc, argv, stdout, stderr);
}
