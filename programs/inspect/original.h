/* The file strip cuts, held from the look at it to the end, so that the
   backup is the very file looked at and no save of the game's is moved
   away unseen. On Windows it is opened with delete access, sharing read
   access only: no Windows program can write, rename or delete it while it
   is held, and it is moved through the handle. On Linux it is moved by
   name, and what was moved is then checked to be the file held; a write
   lease keeps other programs from opening it: none may have it open when
   it is taken, and one that opens it later waits until strip lets go,
   while strip sees the lease broken. */
#ifndef TRAILMARK_TOOLS_INSPECT_ORIGINAL_H
#define TRAILMARK_TOOLS_INSPECT_ORIGINAL_H

#include "host/winapi.h"

#ifndef _WIN32
#include <signal.h>
#endif

enum Aside {
    ASIDE_DONE,  /* the file held now stands at the new name */
    ASIDE_OTHER, /* another file stood at the path and was moved instead */
    ASIDE_TAKEN, /* something stands at the new name: nothing moved */
    ASIDE_FAILED /* nothing moved; error() says why */
};

enum Hold {
    HOLD_DONE,
    HOLD_IN_USE, /* another program has the file open */
    HOLD_FAILED  /* it cannot be held against other programs; error() says why */
};

class Original {
public:
    /* Opens path for reading, and on Windows with delete access when it
       is to be moved (`movable`); ok() tells whether it worked (the reason
       is the last error). Only files on a disk. */
    Original(const char *path, bool movable);
    ~Original() { close(); }
    Original(const Original &) = delete;
    Original &operator=(const Original &) = delete;

    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    /* How many names (hard links) the file has; 0 when that cannot be read. */
    unsigned long names() const;

    /* Keeps other programs from opening the file until close() (Linux;
       on Windows the open's sharing already does). */
    Hold hold();
    /* Whether no other program has opened, or tried to open, the file
       since hold(). */
    bool undisturbed() const;

    /* Moves what stands at the path to `name`, replacing nothing. */
    Aside take_aside(const char *name);
    /* Moves what take_aside moved back to the path, replacing nothing. */
    bool put_back();
    /* Deletes the file held from the name it was taken aside to. */
    bool remove();
    void close();

    const char *aside_name() const { return aside_; }
    /* What failed, for the one-line error. */
    const char *error() const { return error_; }

private:
    bool failed(const char *what);
#ifdef _WIN32
    bool without_read_only();
#endif

    HANDLE h_;
    const char *path_;
    char aside_[4200] = {0};
    char error_[300] = {0};
#ifndef _WIN32
    bool leased_ = false;
    struct sigaction sigio_before_;
#endif
};

#endif
