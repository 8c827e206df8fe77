/*
 * Keeps, as state of this process, the shape and run seed from which saves are asked, and for each
 * file kind what its latest save asked and which sections were declared empty. Beginning a save
 * overwrites that record and drops the kind's old declarations, so declarations must come after
 * it. The record also travels as text: one process writes the lines, another parses them back into
 * the same place.
 */
#include "programs/kit/scenarios/state_shape.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Indexed by Shape, so the order must follow the enum, with "" in the place of SHAPE_NONE.
const char *const NAMES[] = {"typical", "empty", "largest", "random", ""};
const char *const KIND[] = {"rp4", "gst"};

uint32_t run_seed;
Shape in_use = SHAPE_TYPICAL;
SaveShape of_file[2];
std::set<std::string> declared[2];

/* Spreads the bits of x over the word (an integer hash's finaliser), so
   that neighbouring saves get unrelated seeds. */
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

const char *shape_name(Shape shape) { return NAMES[shape]; }

void shape_start(uint32_t seed) {
    run_seed = seed;
    in_use = SHAPE_TYPICAL;
}
uint32_t shape_run_seed() { return run_seed; }
void shape_use(Shape shape) { in_use = shape; }

SaveShape shape_begin_save(int kind, uint32_t save) {
    SaveShape asked;
    asked.shape = in_use;
    // The save's number is mixed before the xor: plain numbers would collide, as run seed 4 with
    // save 1 and run seed 5 with save 0 both give 5.
    asked.seed = mix(run_seed ^ mix(save));
    of_file[kind] = asked;
    declared[kind].clear();
    return asked;
}

SaveShape shape_of_file(int kind) { return of_file[kind]; }
void shape_set_file(int kind, SaveShape shape) { of_file[kind] = shape; }

void shape_declare_empty(int kind, const std::string &section) { declared[kind].insert(section); }

std::string shape_empty_excuse(int kind, const std::string &section) {
    if (of_file[kind].shape == SHAPE_EMPTY) return "a save of the shape \"empty\"";
    if (declared[kind].count(section)) return "declared empty at this save by J5_HostCheck";
    return "";
}

std::string shape_lines() {
    std::string lines;
    for (int kind : {0, 1})
        if (of_file[kind].shape != SHAPE_NONE)
            lines += std::string("shape ") + KIND[kind] + " " + NAMES[of_file[kind].shape] + " " +
                     std::to_string(of_file[kind].seed) + "\n";
    return lines;
}

void shape_read_line(const std::string &words) {
    /* "rp4 typical 12345"; anything else leaves the file's shape unknown. */
    size_t first = words.find(' '), second = first == std::string::npos ? first : words.find(' ', first + 1);
    // In "rp4 typical 12345" the spaces are at 3 and 11, so the seed is read from 12.
    if (second == std::string::npos) return;
    std::string kind = words.substr(0, first), name = words.substr(first + 1, second - first - 1);
    // The inner loop stops before SHAPE_NONE, so an empty name matches nothing.
    for (int k : {0, 1})
        for (int shape = SHAPE_TYPICAL; shape < SHAPE_NONE; ++shape)
            if (kind == KIND[k] && name == NAMES[shape])
                of_file[k] = SaveShape{(Shape)shape, (uint32_t)std::strtoul(words.c_str() + second + 1, nullptr, 10)};
}
