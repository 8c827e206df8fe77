/* The game as a process of its own beside strip, saving a file in place as
   a game on Linux does: open, write it whole, close. Its open of a file
   that strip holds (a write lease) waits until strip lets go, so a save
   asked for returns once it is made or once the game waits at its open;
   finish() waits for the rest. */
#ifndef TRAILMARK_TESTS_TOOLS_GAME_PROCESS_H
#define TRAILMARK_TESTS_TOOLS_GAME_PROCESS_H

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

class GameProcess {
public:
    GameProcess() = default;
    GameProcess(const GameProcess &) = delete;
    GameProcess &operator=(const GameProcess &) = delete;
    ~GameProcess() { finish(); }

    /* Opens path (creating it when missing), truncates it and writes
       `bytes`, from a new process. */
    void save_in_place(const std::string &path, const Bytes &bytes);
    /* Opens path for writing from a new process and keeps it open until
       finish(); save_held() then writes `bytes` over it through that
       handle, and returns once they are written. */
    void hold_open(const std::string &path, const Bytes &bytes);
    void save_held();

    /* Whether the last save waited at its open for someone to let go. */
    bool waited() const { return waited_; }
    /* Waits for the process to end; true when its save was made. */
    bool finish();

private:
    void wait_until_saved_or_waiting();

    pid_t pid_ = -1;
    int command_ = -1; /* hold_open: a byte here says "save now"; its end, "close" */
    int done_ = -1;    /* hold_open: a byte here says "saved" */
    bool waited_ = false;
};

#endif
