/* Names inside the tool are UTF-8 on every system. On Windows they reach
   the system as UTF-16, through the W functions, so that a name outside
   the ANSI code page is neither changed (ā to a) nor turned into a
   wildcard (? for what the code page lacks). */
#ifndef TRAILMARK_TOOLS_INSPECT_WIDE_H
#define TRAILMARK_TOOLS_INSPECT_WIDE_H

#ifdef _WIN32
#include <stddef.h>
#include <wchar.h>

/* A UTF-8 name as UTF-16. A name that is no UTF-8 or too long becomes
   the empty name, which names no file. */
class Wide {
public:
    explicit Wide(const char *utf8);
    const wchar_t *c_str() const { return text_; }
    bool ok() const { return ok_; }

private:
    enum { kChars = 4096 };
    wchar_t text_[kChars];
    bool ok_;
};

/* UTF-16 as UTF-8 into out; false (out empty) when it does not fit. */
bool utf8_of(const wchar_t *wide, char *out, size_t size);

/* The command line as the system has it (GetCommandLineW), each argument
   in UTF-8, in place of main's: the ANSI one changes or loses every
   character outside its code page. Left as it is if that fails. */
void utf8_command_line(int *argc, char ***argv);

/* Switches the console to UTF-8 while the program runs, so that cmd and
   PowerShell show what it prints; the console's own code page is given
   back at exit, since it outlives the program. */
void console_in_utf8();

#endif
#endif
