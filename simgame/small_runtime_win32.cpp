/* The simulator must keep its own code and data below RVA 0xC0000, where the
   host's code begins, and the host image alone fills most of that. The
   standard library's throwing helpers drag in its exception classes, a
   second string implementation and the name demangler; this program is
   built without exceptions, so these stand-ins report and stop instead.
   MinGW's own printf (which C++ always selects) brings 50 KiB of number
   formatting; the C runtime's printf does all the simulator prints. */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
/* The C runtime's vfprintf, which stdio.h hides behind MinGW's. */
int __cdecl runtime_vfprintf(FILE *stream, const char *format, va_list args) __asm__("_vfprintf");

/* C99's vsnprintf over the C runtime's: always terminated, and the length
   the whole text needs. */
int __cdecl __mingw_vsnprintf(char *buffer, size_t size, const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = size ? _vsnprintf(buffer, size, format, args) : -1;
    if (n < 0 || (size_t)n >= size) {
        if (size) buffer[size - 1] = '\0';
        n = _vscprintf(format, again);
    }
    va_end(again);
    return n;
}

int __cdecl __mingw_vfprintf(FILE *stream, const char *format, va_list args) { return runtime_vfprintf(stream, format, args); }
}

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

/* The library's operator new throws bad_alloc, which brings the unwinder. */
void *operator new(size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (p == nullptr) stop("out of memory", nullptr);
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
