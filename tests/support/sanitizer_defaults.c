/* The sanitizers' defaults for every program of the sanitized build, so
   that a test program run by hand ends as it does under ctest:
   LeakSanitizer stops the world with ptrace, which qemu-i386 does not
   offer, and would spin at exit. ASAN_OPTIONS, when set, still has the
   last word. */
__attribute__((visibility("default"), used)) const char *__asan_default_options(void) {
    return "detect_leaks=0";
}
