/* A FileReport for people (the verdict in one sentence, then the findings)
   and for scripts (one JSON object per file). */
#ifndef TRAILMARK_TOOLS_INSPECT_PRINT_REPORT_H
#define TRAILMARK_TOOLS_INSPECT_PRINT_REPORT_H

#include <stdio.h>

#include "programs/inspect/inspect.h"
#include "programs/inspect/verdict.h"

/* The verdict, what to do, then every finding the JSON has. */
void print_text(FILE *out, const FileReport &r, Reader reader = READER_PROMPT);
/* verify's report: the verdict line; for a damaged block the technical
   detail, and what to do when something is to be done. */
void print_verdict(FILE *out, const FileReport &r);
/* "damaged: <the rule in words> (<details>)", no newline. */
void print_damage(FILE *out, const Diagnosis &d);
void print_json(FILE *out, const FileReport &r);
/* A JSON string; bytes that are not UTF-8, and control characters (C1 as
   well), come out as \u00XX. */
void json_string(FILE *out, const char *s);

#endif
