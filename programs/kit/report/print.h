/* The run record as the report (print_text.cpp), one JSON document
   (print_json.cpp) and JUnit XML (print_junit.cpp). */
#ifndef TRAILMARK_TOOLS_KIT_PRINT_H
#define TRAILMARK_TOOLS_KIT_PRINT_H

#include <cstdio>
#include <string>

#include "programs/kit/report/run_record.h"

void print_text(FILE *out, const RunRecord &record);
void print_json(FILE *out, const RunRecord &record);
void print_junit(FILE *out, const RunRecord &record);
/* Every scenario's warnings, each line begun with prefix, after a line that counts them; nothing when there are none. */
void print_warnings(FILE *out, const RunRecord &record, const char *prefix);

/* The first bytes of a section: quoted text when they are printable, else hex. */
std::string preview(const Delivery &delivery);
/* Microseconds as seconds, to a tenth of a millisecond: "1.2345". */
std::string seconds_text(long long microseconds);

#endif
