// The state shapes' record (programs/kit/scenarios/state_shape.cpp): each
// save's seed, the file's shape, the empty declarations, and the lines
// that carry the shapes to upgrade's and downgrade's other process.
#include "programs/kit/scenarios/state_shape.h"

#include <gtest/gtest.h>

namespace {

// Drives the state shapes' record, which keeps its state between calls, so each test begins with
// shape_start. shape_use then picks the shape, shape_begin_save gives a save its shape and seed,
// and the excuses and lines are read from what that save left.
const int RP4 = 0, GST = 1;

TEST(StateShape, ASavesSeedFollowsTheRunsSeedAndTheSaveAlone) {
    shape_start(1234);
    SaveShape first = shape_begin_save(RP4, 1), second = shape_begin_save(GST, 2);
    EXPECT_EQ(first.shape, SHAPE_TYPICAL);
    EXPECT_NE(first.seed, second.seed);
    shape_start(1234);
    // Save 2 is begun here without save 1 before it and still gets the same seed, so seeds do not
    // depend on how many saves were made.
    EXPECT_EQ(shape_begin_save(GST, 2).seed, second.seed);
    shape_start(1235);
    EXPECT_NE(shape_begin_save(GST, 2).seed, second.seed);
}

TEST(StateShape, EmptyIsExcusedBySaveShapeOrDeclarationForThatSaveOnly) {
    shape_start(7);
    shape_use(SHAPE_EMPTY);
    shape_begin_save(RP4, 1);
    EXPECT_EQ(shape_empty_excuse(RP4, "a.notes"), "a save of the shape \"empty\"");
    shape_use(SHAPE_TYPICAL);
    shape_begin_save(RP4, 2);
    // An empty string means no excuse.
    EXPECT_EQ(shape_empty_excuse(RP4, "a.notes"), "");
    shape_declare_empty(RP4, "a.notes");
    EXPECT_EQ(shape_empty_excuse(RP4, "a.notes"), "declared empty at this save by J5_HostCheck");
    // A declaration holds for one section name in one file kind.
    EXPECT_EQ(shape_empty_excuse(RP4, "a.other"), "");
    EXPECT_EQ(shape_empty_excuse(GST, "a.notes"), "");
    shape_begin_save(RP4, 3); /* the next save: the declaration was for one */
    EXPECT_EQ(shape_empty_excuse(RP4, "a.notes"), "");
}

TEST(StateShape, TheLinesCarryEachKindsShapeAndSeedToAnotherProcess) {
    shape_start(99);
    shape_use(SHAPE_LARGEST);
    SaveShape rp4 = shape_begin_save(RP4, 1);
    shape_use(SHAPE_RANDOM);
    SaveShape gst = shape_begin_save(GST, 2);
    std::string lines = shape_lines();
    EXPECT_EQ(lines, "shape rp4 largest " + std::to_string(rp4.seed) + "\nshape gst random " + std::to_string(gst.seed) + "\n");

    // Clearing both files puts the record where another process would start, so the shapes found
    // later can only come from the lines.
    shape_set_file(RP4, SaveShape{});
    shape_set_file(GST, SaveShape{});
    // These lack a seed, lack a shape, or name an unknown kind or shape; each must leave the
    // record as it was.
    for (const char *words : {"rp4 largest", "gst", "xyz typical 5", "rp4 huge 5", ""}) shape_read_line(words);
    EXPECT_EQ(shape_of_file(RP4).shape, SHAPE_NONE);
    EXPECT_EQ(shape_of_file(GST).shape, SHAPE_NONE);
    // shape_read_line takes the line without its leading word "shape", which shape_lines writes.
    shape_read_line("rp4 largest " + std::to_string(rp4.seed));
    shape_read_line("gst random " + std::to_string(gst.seed));
    EXPECT_EQ(shape_of_file(RP4).shape, SHAPE_LARGEST);
    EXPECT_EQ(shape_of_file(RP4).seed, rp4.seed);
    EXPECT_EQ(shape_of_file(GST).shape, SHAPE_RANDOM);
    EXPECT_EQ(shape_of_file(GST).seed, gst.seed);
    EXPECT_STREQ(shape_name(SHAPE_NONE), "");
}

}  // namespace
