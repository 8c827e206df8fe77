#ifndef TRAILMARK_SIMGAME_HOST_IMAGES_H
#define TRAILMARK_SIMGAME_HOST_IMAGES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "gst/gst_layout.h"
#include "rp4/native_layout.h"
#include "simgame/sim_host.h"

/* Native content the simulated game saves: put into its memory images. */
inline void put_word(uint8_t *at, uint32_t v) { std::memcpy(at, &v, 4); }

/* An RP4 base whose native content is the base alone (mode 0, trailing word
   trailing), with `seed` varying the host's own bytes. */
inline void fill_rp4_image(uint8_t seed, uint32_t trailing = 0) {
    uint8_t *image = sim_at(HOST_RP4_IMAGE);
    for (uint32_t i = 0; i < RP4_BASE_SIZE; ++i) image[i] = (uint8_t)(i * 7 + seed);
    put_word(image, GST_HEADER_SIZE);
    put_word(image + RP4_MODE_OFFSET, 0);
    put_word(image + RP4_TRAILING_WORD_OFFSET, trailing);
}

/* A GST image of n records; returns its native size. */
inline uint32_t fill_gst_image(uint32_t n, uint8_t seed) {
    uint8_t *image = sim_at(HOST_GST_IMAGE);
    uint32_t size = gst_native_length(n);
    for (uint32_t i = 0; i < size; ++i) image[i] = (uint8_t)(i * 13 + seed);
    put_word(image, GST_HEADER_SIZE);
    put_word(image + GST_EXTRA_WORD_OFFSET, 3);
    put_word(image + GST_COUNT_OFFSET, n);
    return size;
}

#endif
