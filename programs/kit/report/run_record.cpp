/*
 * Gives the word for a STATUS_ value in messages, "unknown" for other values.
 */
#include "programs/kit/report/run_record.h"

#include "trailmark_sections.h"

const char *status_word(int status) {
    switch (status) {
    case STATUS_PRESENT: return "present";
    case STATUS_ABSENT: return "absent";
    case STATUS_INVALID: return "invalid";
    }
    return "unknown";
}
