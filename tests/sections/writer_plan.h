/* Section writers for tests: writer i copies plans()[i].output to its
   destination and returns its length (or plans()[i].result when set), and
   records how it was called. */
#ifndef TRAILMARK_TESTS_SECTIONS_WRITER_PLAN_H
#define TRAILMARK_TESTS_SECTIONS_WRITER_PLAN_H

#include <array>
#include <cstring>
#include <utility>

#include "trailmark_sections.h"
#include "tests/support/temp_dir.h"

struct WriterPlan {
    Bytes output;
    bool force_result = false;
    uint32_t result = 0;
    /* What the writer saw. */
    int calls = 0;
    uint8_t *dest = nullptr;
    uint32_t capacity = 0;
    /* Called inside the writer when set. */
    void (*during)(int index) = nullptr;
};

inline std::array<WriterPlan, 32> &plans() {
    static std::array<WriterPlan, 32> p;
    return p;
}

inline void clear_plans() {
    for (WriterPlan &p : plans()) p = WriterPlan{};
}

template <int I>
uint32_t J5_CDECL planned_writer(uint8_t *dest, uint32_t capacity) {
    WriterPlan &p = plans()[I];
    p.calls += 1;
    p.dest = dest;
    p.capacity = capacity;
    if (p.during) p.during(I);
    size_t n = p.output.size() < capacity ? p.output.size() : capacity;
    if (n) std::memcpy(dest, p.output.data(), n);
    return p.force_result ? p.result : (uint32_t)p.output.size();
}

template <size_t... I>
constexpr std::array<section_writer, sizeof...(I)> writer_table(std::index_sequence<I...>) {
    return {&planned_writer<(int)I>...};
}

inline const std::array<section_writer, 32> &writers() {
    static const std::array<section_writer, 32> table = writer_table(std::make_index_sequence<32>{});
    return table;
}

#endif
