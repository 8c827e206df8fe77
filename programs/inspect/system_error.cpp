#include "programs/inspect/system_error.h"

#include <stdio.h>
#include <string.h>

#include "host/winapi.h"
#include "programs/inspect/wide.h"

#ifndef _WIN32
#include <errno.h>
#endif

namespace {

#ifndef _WIN32
/* The Linux build reads files through the kernel32 stand-in, which reports
   Windows codes: back to the errno value that the stand-in took them from. */
int errno_of(unsigned long code) {
    switch (code) {
    case 2: case 3: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 6: return EBADF;
    case 8: return ENOMEM;
    case 19: return EROFS;
    case 32: return EBUSY;
    case 80: return EEXIST;
    case 87: return EINVAL;
    case 112: return ENOSPC;
    case 206: return ENAMETOOLONG;
    case 223: return EFBIG;
    case 1117: return EIO;
    default: return 0;
    }
}
#endif

/* A file another program has open is, for a save, most often the game's:
   that is what the player can do something about. */
const char kInUse[] = "; the game, or another program, has the file open: close the game first";

}  // namespace

const char *system_words(unsigned long code, char *out, size_t size) {
#ifdef _WIN32
    /* In the system's language, printed as UTF-8 like every name. */
    wchar_t wide[160];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)code, 0,
                             wide, sizeof wide / sizeof wide[0], nullptr);
    /* The message ends in a full stop and a line break. */
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' || wide[n - 1] == L'.'))
        --n;
    wide[n] = L'\0';
    char words[480];
    if (n != 0 && !utf8_of(wide, words, sizeof words)) n = 0;
    if (n == 0)
        snprintf(out, size, "error %lu", code);
    else
        snprintf(out, size, "%s (error %lu)", words, code);
#else
    int err = errno_of(code);
    if (err == 0)
        snprintf(out, size, "error %lu", code);
    else
        snprintf(out, size, "%s (errno %d)", strerror(err), err);
#endif
    if (code == 32 || code == 33) {
        size_t used = strlen(out);
        snprintf(out + used, size - used, "%s", kInUse);
    }
    return out;
}

LastError::LastError() { system_words((unsigned long)GetLastError(), text, sizeof text); }
