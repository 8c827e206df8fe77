/* strip and repair over many files: each in turn, its line or its JSON
   object, the worst exit code. */
#include <inttypes.h>

#include "programs/inspect/commands.h"
#include "programs/inspect/print_report.h"
#include "programs/inspect/status.h"

namespace {

// Any value without a case of its own, CUT_FAILED included, prints as "failed", so a new action
// needs its own case here.
const char *action_name(CutAction action) {
    switch (action) {
    case CUT_NONE: return "none";
    case CUT_TRAILING: return "removed-trailing";
    case CUT_BLOCK: return "removed-block";
    default: return "failed";
    }
}

// Writes the object without a comma or line end, since only run_cuts knows whether another
// follows. The path and the backup go through json_string because they may hold characters JSON
// must escape; an empty backup becomes null.
void print_cut_json(FILE *out, const char *path, const CutResult &result, int code) {
    fputs("{\"file\": ", out);
    json_string(out, path);
    fprintf(out, ", \"status\": \"%s\", \"action\": \"%s\", \"removed_bytes\": %" PRIu64 ", \"backup\": ",
            result.status, action_name(result.action), result.removed);
    if (result.backup[0] != '\0')
        json_string(out, result.backup);
    else
        fputs("null", out);
    fprintf(out, ", \"exit\": %d}", code);
}

}  // namespace

int run_cuts(char **files, int n, const CommandOptions &options, CutMode mode, FILE *out, FILE *err) {
    int worst = EXIT_FINE;
    if (options.json) fputs("[\n", out);
    for (int i = 0; i < n; ++i) {
        CutResult result;
        int code = cut_file(files[i], options, mode, result, err);
        // A failure does not stop the files after it; the largest code seen is the one returned.
        if (code > worst) worst = code;
        if (options.json) {
            print_cut_json(out, files[i], result, code);
            // JSON allows no comma after the last object: with n = 2 the first ends in a comma,
            // the second does not.
            fputs(i + 1 < n ? ",\n" : "\n", out);
        } else if (result.message[0] != '\0') {
            fprintf(out, "%s\n", result.message);
        }
        fflush(out);
    }
    if (options.json) fputs("]\n", out);
    fflush(out);
    return worst;
}
