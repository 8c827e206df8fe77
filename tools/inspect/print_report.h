/* A FileReport for people (one paragraph per file) and for scripts (one
   JSON object per file). */
#ifndef TRAILMARK_TOOLS_INSPECT_PRINT_REPORT_H
#define TRAILMARK_TOOLS_INSPECT_PRINT_REPORT_H

#include <stdio.h>

#include "tools/inspect/inspect.h"

void print_text(FILE *out, const FileReport &r);
/* "damaged: <the rule in words> (<details>)", no newline. */
void print_damage(FILE *out, const Diagnosis &d);
void print_json(FILE *out, const FileReport &r);

#endif
