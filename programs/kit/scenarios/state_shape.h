/* The state each save asks the plugins to put in place (J5_HostCheck's
   shape and seed at the moment "save"), what each kind's latest save
   asked, and the sections a plugin said are rightly empty in it. */
#ifndef TRAILMARK_TOOLS_KIT_STATE_SHAPE_H
#define TRAILMARK_TOOLS_KIT_STATE_SHAPE_H

#include <cstdint>
#include <string>

enum Shape { SHAPE_TYPICAL, SHAPE_EMPTY, SHAPE_LARGEST, SHAPE_RANDOM, SHAPE_NONE };
/* "typical", "empty", "largest", "random"; "" for SHAPE_NONE. */
const char *shape_name(Shape shape);

/* The run's seed, from which every save's seed is drawn. */
void shape_start(uint32_t run_seed);
uint32_t shape_run_seed();
/* The shape of the saves from now on. */
void shape_use(Shape shape);

/* What a save asks for: its shape, and a seed drawn from the run's seed
   and the save's number in this process. */
struct SaveShape {
    Shape shape = SHAPE_NONE;
    uint32_t seed = 0;
};
/* A save of that kind (KIND_RP4, KIND_GST) begins: what it asks for, now
   the shape of that kind's file; its empty declarations start anew. */
SaveShape shape_begin_save(int kind, uint32_t save);
/* What the latest save of that kind asked for: the shape of the file a
   restore or load of that kind reads. A file saved without the plugins'
   writers (a new career's) has SHAPE_NONE. */
SaveShape shape_of_file(int kind);
void shape_set_file(int kind, SaveShape shape);

/* J5_HostCheck's empty(section) at the save of that kind. */
void shape_declare_empty(int kind, const std::string &section);
/* Why a writer of that kind returning 0 in its latest save fails nothing
   (a save of shape "empty", or declared so), or "" when nothing excuses it. */
std::string shape_empty_excuse(int kind, const std::string &section);

/* The shapes of both kinds' latest saves as lines ("shape rp4 typical
   SEED"), for the other process of upgrade and downgrade, which reads
   them back with shape_read_line (the words after "shape "). */
std::string shape_lines();
void shape_read_line(const std::string &words);

#endif
