#ifndef TRAILMARK_TESTS_HOST_DELIVERY_H
#define TRAILMARK_TESTS_HOST_DELIVERY_H

#include <cstdint>
#include <string>
#include <vector>

#include "trailmark_sections.h"

/* What one reader call received, copied out of the view (which dies with
   the call). native, tail and commit are for GST readers. */
struct Delivery {
    int status;
    std::vector<uint8_t> data;
    std::string version;
    uint32_t format;
    uintptr_t native, tail;
    int commit;
};

inline Delivery received(int status, const section_view *view) {
    Delivery d{status, {}, "", 0, 0, 0, -1};
    if (view) {
        d.data.assign(view->data, view->data + view->length);
        d.version = view->version;
        d.format = view->format;
    }
    return d;
}

#endif
