/* Keeping a DLL off its preferred base, as another module sitting there on
   a player's machine does, so that the loader has to relocate it. */
#ifndef TRAILMARK_TESTS_WINE_RELOCATION_H
#define TRAILMARK_TESTS_WINE_RELOCATION_H

#include <cstdint>
#include <string>

struct PreferredRange {
    uintptr_t base = 0;
    uint32_t size = 0;
};

/* ImageBase and SizeOfImage from the DLL file's own headers; false with
   *why set when the file is not a 32-bit PE image. */
bool read_preferred_range(const std::string &dll_path, PreferredRange *range, std::string *why);

/* Reserves the whole range so nothing can be mapped there; false (with
   *why) when the range is not free. */
bool reserve_range(const PreferredRange &range, std::string *why);

#endif
