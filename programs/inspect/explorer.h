/* Started from Explorer: double-clicked, or with files dropped onto it.
   The console window is the program's own and closes when it ends, so the
   tool reports on the dropped files (and the saves in dropped folders) in
   a player's words, counts each verdict, and waits for Enter. Where some
   can be repaired it asks once, and changes nothing without a yes. */
#ifndef TRAILMARK_TOOLS_INSPECT_EXPLORER_H
#define TRAILMARK_TOOLS_INSPECT_EXPLORER_H

#include <stdio.h>

/* What the start looks like. */
struct StartSigns {
    unsigned long console_processes; /* attached to our console; 1: ours alone */
    bool input_is_console;           /* standard input is the console's keyboard */
};

/* Explorer starts the tool with a console of its own (a prompt's console
   has the prompt attached as well), reading the keyboard, and with file
   names only. A program that starts it hidden (CREATE_NO_WINDOW) also gives
   it a console of its own, but its input is a pipe or nothing, and any
   option or command word is a command line: from a shell it is. */
bool started_from_explorer(const StartSigns &signs, int argc, char **argv);

/* Every argument is a dropped file or folder (none: how to use the tool).
   Reads the answer and the Enter from in. Returns the exit code inspecting
   would give, or after a repair the worst of what repair gave and what
   was not repaired. */
int run_explorer(int argc, char **argv, FILE *in, FILE *out);

#endif
