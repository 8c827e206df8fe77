/* A registry as it stands at load: no slots, total 24, its file kind kept
   so that watcher events still name it. */
#ifndef TRAILMARK_TESTS_SUPPORT_EMPTY_REGISTRY_H
#define TRAILMARK_TESTS_SUPPORT_EMPTY_REGISTRY_H

#include "sections/registry.h"

inline section_registry empty_registry(uint32_t file) {
    section_registry r{};
    r.total = META_HEADER_SIZE;
    r.file = file;
    return r;
}

#endif
