/*
 * Formats each logged message into a 1024-byte buffer, which cuts longer text to 1023 characters,
 * and appends it to one shared list.
 */
#include "tests/support/log_capture.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> &logged() {
    static std::vector<std::string> messages;
    return messages;
}

extern "C" void J5_CDECL capture_log(const char *fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    logged().push_back(buf);
}
