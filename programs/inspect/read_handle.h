/* A file opened for reading, sharing read access only, as the plugin opens
   the files it reads: on Windows nobody can write it while the handle is
   open (on Linux share modes bind no other program). Only files on a disk:
   a console, pipe or device name is refused rather than read. */
#ifndef TRAILMARK_TOOLS_INSPECT_READ_HANDLE_H
#define TRAILMARK_TOOLS_INSPECT_READ_HANDLE_H

#include "host/winapi.h"
#include "programs/inspect/wide.h"

class ReadHandle {
public:
    explicit ReadHandle(const char *path)
#ifdef _WIN32
        : h_(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
#else
        : h_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr)) {
#endif
#ifdef _WIN32
        if (ok() && GetFileType(h_) != FILE_TYPE_DISK) {
            close();
            SetLastError(ERROR_ACCESS_DENIED);
        }
#endif
    }
    ~ReadHandle() { close(); }
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    void close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

#endif
