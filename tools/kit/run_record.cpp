/*
 * Maps a section status to the word for it, any other value to "unknown".
 */
#include "tools/kit/run_record.h"

#include "sections/trailmark_sections.h"

const char *status_word(int status) {
    switch (status) {
    case STATUS_PRESENT: return "present";
    case STATUS_ABSENT: return "absent";
    case STATUS_INVALID: return "invalid";
    }
    return "unknown";
}
