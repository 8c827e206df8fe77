#ifndef TRAILMARK_TESTS_LOG_CAPTURE_H
#define TRAILMARK_TESTS_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "host/abi.h"

/* Messages the plugin logged, formatted, in order. */
std::vector<std::string> &logged();
/* A loader log callback that appends to logged(). */
extern "C" void J5_CDECL capture_log(const char *fmt, ...);

#endif
