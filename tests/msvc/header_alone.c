/* A translation unit that holds nothing of its own: the header under test
   comes in by /FI, alone, as the first thing compiled. */
typedef int msvc_header_alone;
