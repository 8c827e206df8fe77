/* Inspecting, verify and extract. */
#include "programs/inspect/commands.h"

#include <stdarg.h>
#include <string.h>

#include "programs/inspect/out_file.h"
#include "programs/inspect/print_report.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/same_file.h"
#include "programs/inspect/status.h"
#include "programs/inspect/verdict.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

const char kProgram[] = "trailmark-inspect";

namespace {

/* Fewer files than this go by without a progress line. */
const int kProgressFrom = 10;

int worse(int a, int b) { return a > b ? a : b; }

bool is_terminal(FILE *f) {
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

class Progress {
public:
    Progress(FILE *err, int total) : err_(err), total_(total), on_(total >= kProgressFrom && is_terminal(err)) {}
    ~Progress() { clear(); }
    void at(int index, const char *path) {
        if (!on_) return;
        clear();
        shown_ = fprintf(err_, "[%d/%d] %.60s", index + 1, total_, Printable(path).c_str());
        fflush(err_);
    }
    void clear() {
        if (!on_ || shown_ <= 0) return;
        fprintf(err_, "\r%*s\r", shown_, "");
        fflush(err_);
        shown_ = 0;
    }

private:
    FILE *err_;
    int total_;
    bool on_;
    int shown_ = 0;
};

}  // namespace

void error_line(FILE *err, const char *path, const char *format, ...) {
    fprintf(err, "%s: %s: ", kProgram, Printable(path).c_str());
    va_list args;
    va_start(args, format);
    vfprintf(err, format, args);
    va_end(args);
    fputc('\n', err);
}

int usable(const FileReport &r, FILE *err) {
    if (r.recognised()) return EXIT_FINE;
    if (r.kind == KIND_UNREADABLE) {
        error_line(err, r.path, "%s", r.message);
        return EXIT_IO;
    }
    /* One line: the sentence, what to do, the technical reason. */
    Verdict v;
    judge(r, v);
    error_line(err, r.path, "%s: %s%s%s (%s)", v.word, v.sentence, v.next[0] ? "; " : "", v.next, r.message);
    return EXIT_UNRECOGNISED;
}

int run_report(char **files, int n, const CommandOptions &options, bool verify, FILE *out, FILE *err) {
    int code = EXIT_FINE;
    Tally tally;
    Progress progress(err, n);
    if (options.json) fputs("[\n", out);
    for (int i = 0; i < n; ++i) {
        progress.at(i, files[i]);
        FileReport r;
        examine(files[i], r, options.kind);
        progress.clear();
        tally.add(status_of(r));
        if (options.json) {
            print_json(out, r);
            fputs(i + 1 < n ? ",\n" : "\n", out);
        }
        if (r.kind == KIND_UNREADABLE) {
            error_line(err, r.path, "%s", r.message);
            code = worse(code, EXIT_IO);
            continue;
        }
        /* Inspecting and verify exit alike; they differ in what they print.
           Reading an ambiguous file either way could mislead. */
        if (!r.recognised()) code = worse(code, EXIT_UNRECOGNISED);
        if (r.damaged()) code = worse(code, EXIT_DAMAGED);
        if (options.json) continue;
        if (verify)
            print_verdict(out, r);
        else
            print_text(out, r);
    }
    if (options.json) fputs("]\n", out);
    if (verify && !options.json && n > 1) print_summary(out, tally);
    fflush(out);
    return code;
}

int run_extract(const char *path, const char *name, const CommandOptions &options, FILE *out, FILE *err) {
    const char *output = options.output;
    /* The rename would put the section's bytes in place of the save. */
    if (output != nullptr && same_file(output, path)) {
        error_line(err, output, "is the file being read; give another output");
        return EXIT_USAGE;
    }
    FileReport r;
    examine(path, r, options.kind);
    if (int code = usable(r, err)) return code;
    if (!r.has_block) {
        error_line(err, path, "no block: no plugin data is attached to this file");
        return EXIT_MISSING;
    }
    if (r.count == 0) {
        fprintf(err, "%s: %s: ", kProgram, Printable(path).c_str());
        print_damage(err, r.damage);
        fputc('\n', err);
        return EXIT_DAMAGED;
    }
    const parsed_section *found = nullptr;
    for (uint32_t i = 0; i < r.count; ++i)
        if (strcmp(r.sections[i].name, name) == 0) found = &r.sections[i];
    if (found == nullptr) {
        error_line(err, path, "no section named \"%s\"", Printable(name).c_str());
        return EXIT_MISSING;
    }
    if (output == nullptr) {
#ifdef _WIN32
        if (out == stdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
        if (fwrite(found->data, 1, found->length, out) != found->length || fflush(out) != 0) {
            error_line(err, path, "cannot write the section to standard output");
            return EXIT_IO;
        }
        return EXIT_FINE;
    }
    OutFile file;
    if (!file.open(output, nullptr) || !file.write(found->data, found->length) || !file.finish()) {
        error_line(err, output, "%s", file.error());
        return EXIT_IO;
    }
    return put_output(file, output, options.force, err);
}

int put_output(OutFile &file, const char *output, bool force, FILE *err) {
    if (force ? file.replace() : file.place()) return EXIT_FINE;
    if (!force && file.exists()) {
        error_line(err, output, "exists already and is left as it is; give another name, or --force to replace it");
        return EXIT_USAGE;
    }
    error_line(err, output, "%s", file.error());
    return EXIT_IO;
}
