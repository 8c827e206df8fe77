/* Started from Explorer: double-clicked, or with files dropped onto it.
   The console window is the program's own and closes when it ends, so the
   tool reports on the dropped files in a player's words and waits for
   Enter. It never changes a file that way. */
#ifndef TRAILMARK_TOOLS_INSPECT_EXPLORER_H
#define TRAILMARK_TOOLS_INSPECT_EXPLORER_H

#include <stdio.h>

/* The console is ours alone when this process is the only one attached to
   it; a prompt's console has the prompt attached as well. */
bool own_console(unsigned long console_processes);

/* Every argument is a dropped file (none: how to use the tool). Reads the
   Enter from in. Returns the exit code inspecting would give. */
int run_explorer(int argc, char **argv, FILE *in, FILE *out);

#endif
