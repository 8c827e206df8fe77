/* The simulator must keep its own code and data below RVA 0xC0000, where the
   host's code begins, and the host image alone fills most of that. The
   standard library's throwing helpers drag in its exception classes, a
   second string implementation and the name demangler; this program is
   built without exceptions, so these stand-ins report and stop instead. */
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void stop(const char *what, const char *detail) {
    std::fprintf(stderr, "simulated game: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    std::abort();
}
}  // namespace

namespace std {
void __throw_bad_alloc() { stop("out of memory", nullptr); }
void __throw_bad_array_new_length() { stop("bad array length", nullptr); }
void __throw_length_error(const char *s) { stop("length error", s); }
void __throw_logic_error(const char *s) { stop("logic error", s); }
void __throw_out_of_range(const char *s) { stop("out of range", s); }
void __throw_out_of_range_fmt(const char *s, ...) { stop("out of range", s); }
void __throw_invalid_argument(const char *s) { stop("invalid argument", s); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { stop("terminate called", nullptr); }
}  // namespace __gnu_cxx
