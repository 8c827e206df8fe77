/* strip: the native content alone, in place of the file or in OUT.

   In place, the game may save the file at any moment, in place or by
   putting a new file at its name, and no such save may be lost. The file
   is held from the look at it to the end (programs/inspect/original.h), and
   the move aside is the backup: FILE.bak is the very file looked at, and
   the stripped copy goes to FILE by a rename that replaces nothing. A save
   the game made before the move is found different and put back; one made
   after it stands at FILE, and the stripped copy then gives way. A program
   that opens the held file (Linux) writes it once strip lets go, wherever
   it then stands: strip puts it back at FILE first.

   repair goes the same way and keeps more: the file's first bytes up to
   where its plan says (programs/inspect/repair.h). */
#include <inttypes.h>
#include <stdarg.h>
#include <string.h>

#include "rp4/file_io.h"
#include "programs/inspect/commands.h"
#include "programs/inspect/original.h"
#include "programs/inspect/out_file.h"
#include "programs/inspect/path_type.h"
#include "programs/inspect/repair.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/same_file.h"
#include "programs/inspect/status.h"
#include "programs/inspect/verdict.h"
#include "programs/inspect/system_error.h"

namespace {

const uint32_t kCopyChunk = 65536;
const int kBackupNames = 1000;

/* The CRC of every chunk, chained: both looks read the file in the same
   chunks from its start, so any byte that differs changes the result. */
struct Digest {
    uint32_t value = 0;
    void add(const uint8_t *data, uint32_t n) {
        uint8_t pair[8];
        rp4_put32(pair, value);
        rp4_put32(pair + 4, rp4_meta_crc(data, n));
        value = rp4_meta_crc(pair, sizeof pair);
    }
};

/* Whether a second look finds what the first one found: the same reading,
   the same bytes on both sides of the native end and the same block. */
bool unchanged(const FileReport &first, const FileReport &second) {
    if (second.kind != first.kind || second.size != first.size || second.native_end != first.native_end ||
        second.has_block != first.has_block || second.block_size != first.block_size ||
        second.block_read != first.block_read || second.edge_at != first.edge_at ||
        second.edge_size != first.edge_size || memcmp(second.edge, first.edge, first.edge_size) != 0)
        return false;
    return !first.block_read || memcmp(second.bytes, first.bytes, first.block_size) == 0;
}

/* Reads the whole file from its start: its first `keep` bytes into
   `kept` (when given) and every byte into the digest. Says why it failed
   on err, when given. */
bool read_through(HANDLE source, uint64_t size, uint64_t keep, OutFile *kept, Digest &digest, FILE *err,
                  const char *path) {
    static uint8_t chunk[kCopyChunk];
    if (!seek(source, 0)) {
        if (err != nullptr) error_line(err, path, "cannot read: %s", LastError().text);
        return false;
    }
    for (uint64_t done = 0; done < size;) {
        uint32_t n = size - done < kCopyChunk ? (uint32_t)(size - done) : kCopyChunk;
        SetLastError(0);
        if (!read_exact(source, chunk, n)) {
            if (err == nullptr) return false;
            if (!size_still(source, size))
                error_line(err, path, "%s", kChangedWhileRead);
            else if (GetLastError() == 0)
                error_line(err, path, "cannot read at offset %" PRIu64 ": the file ends before its size says; "
                                      "left as it is", done);
            else
                error_line(err, path, "cannot read at offset %" PRIu64 ": %s", done, LastError().text);
            return false;
        }
        digest.add(chunk, n);
        uint32_t of_kept = done >= keep ? 0 : (keep - done < n ? (uint32_t)(keep - done) : n);
        if (kept != nullptr && of_kept != 0 && !kept->write(chunk, of_kept)) {
            if (err != nullptr) error_line(err, path, "%s", kept->error());
            return false;
        }
        done += n;
    }
    return true;
}

/* Looks at the held file again, whole: the same reading and the same
   bytes as the first look. */
bool looks_the_same(HANDLE held, const char *path, KindChoice kind, const FileReport &first, const Digest &digest) {
    FileReport again;
    examine_handle(held, path, kind, again);
    Digest second;
    return again.kind != KIND_UNREADABLE && unchanged(first, again) &&
           read_through(held, again.size, 0, nullptr, second, nullptr, path) && second.value == digest.value;
}

/* Moves the original aside as FILE.bak, or FILE.2.bak, FILE.3.bak ...
   when taken. Says why on err when nothing was moved. */
Aside take_aside(Original &original, const char *path, char *name, size_t size, FILE *err) {
    for (int i = 1; i <= kBackupNames; ++i) {
        if (i == 1)
            snprintf(name, size, "%s.bak", path);
        else
            snprintf(name, size, "%s.%d.bak", path, i);
        Aside a = original.take_aside(name);
        if (a == ASIDE_TAKEN) continue;
        if (a == ASIDE_FAILED) error_line(err, path, "%s; left as it is", original.error());
        return a;
    }
    error_line(err, path, "%s.bak to %s.%d.bak all exist; remove old backups; left as it is", Printable(path).c_str(),
               Printable(path).c_str(), kBackupNames);
    return ASIDE_FAILED;
}

const char kChanged[] = "changed while being stripped (saved again?); left as it is, run it again";

/* After a move aside that took something other than what was looked at:
   it goes back, or, when the game has saved at FILE once more, stays where
   it is and the line says so. */
int give_back(Original &original, const char *path, FILE *err) {
    if (original.put_back()) {
        error_line(err, path, "%s", kChanged);
    } else {
        error_line(err, path, "saved again while being stripped; the newest save is left as it is, and the save "
                              "before it is kept as %s (%s); run it again",
                   Printable(original.aside_name()).c_str(), original.error());
    }
    return EXIT_IO;
}

const char kOpenedMeanwhile[] = "was opened by another program while being stripped (is it still running?)";

/* Holds the file against other programs till the end, or says why not. */
bool held(Original &original, const char *path, FILE *err, bool *in_use) {
    switch (original.hold()) {
    case HOLD_DONE: return true;
    case HOLD_IN_USE:
        *in_use = true;
        error_line(err, path, "is open in another program (is it still running?); left as it is: close it, then run "
                              "it again");
        return false;
    default:
        error_line(err, path, "%s; left as it is, since a program could save it unseen meanwhile: give -o OUT to "
                              "write the stripped copy elsewhere",
                   original.error());
        return false;
    }
}

/* Another program opened the original after it was held, and writes it
   once strip lets go: back to FILE with it, if it was moved, the new file
   (when placed) making way, so that what it writes is the save. */
int hand_back(Original &original, OutFile *placed, const char *path, FILE *err) {
    bool moved = original.aside_name()[0] != '\0';
    bool withdrawn = placed == nullptr || placed->withdraw();
    if (!moved || (withdrawn && original.put_back())) {
        error_line(err, path, "%s; left as it is: close it, then run it again", kOpenedMeanwhile);
    } else {
        error_line(err, path, "%s, and writes the original, kept as %s (%s): once it is closed, put that file back "
                              "as %s",
                   kOpenedMeanwhile, Printable(original.aside_name()).c_str(),
                   withdrawn ? original.error() : placed->error(), Printable(path).c_str());
    }
    return EXIT_IO;
}

/* Whether the file's other names would keep the old file: strip replaces
   one name only. */
bool more_names(const Original &original, const char *path, FILE *err) {
    unsigned long names = original.names();
    if (names <= 1) return false;
    error_line(err, path, "has %lu names (hard links); strip would put a new file at this name only and leave the "
                          "others on the original: give -o OUT, or remove the other names first",
               names);
    return true;
}

/* A rename over FILE would replace the link, not its target. */
int refuse_link(const char *path, const char *why, const char *target, FILE *err) {
    error_line(err, path, "%s%s; strip replaces the file it is given and would put a plain file in place of the "
                          "link: give the file it points to",
               why, target);
    return EXIT_USAGE;
}

/* The line for standard output, kept in the result. */
void tell(CutResult &result, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(result.message, sizeof result.message, format, args);
    va_end(args);
}

/* The end of the line once the cut file is in place. */
void tell_done(CutResult &result, Original &source, const CommandOptions &options, const char *backup,
               const char *first) {
    if (!options.no_backup) {
        snprintf(result.backup, sizeof result.backup, "%s", backup);
        tell(result, "%s The original is kept as %s", first, Printable(backup).c_str());
    } else if (source.remove()) {
        tell(result, "%s No backup kept (--no-backup)", first);
    } else {
        snprintf(result.backup, sizeof result.backup, "%s", backup);
        tell(result, "%s The original could not be deleted (%s) and is kept as %s", first, source.error(),
             Printable(backup).c_str());
    }
}

}  // namespace

int cut_file(const char *path, const CommandOptions &options, CutMode mode, CutResult &result, FILE *err) {
    result.action = CUT_FAILED;
    const char *output = options.output;
    const char *target = output ? output : path;
    char why[1200];
    PathType type = path_type(path, output != nullptr);
    if (type == PATH_LINK) return refuse_link(path, path_type_refusal(path, type, why, sizeof why), "", err);
    if (path_type_refusal(path, type, why, sizeof why) != nullptr) {
        error_line(err, path, "%s", why);
        return EXIT_IO;
    }
    /* Any spelling of FILE, or another name of it: the output would go over
       the save with no backup. */
    if (output != nullptr && same_file(output, path)) {
        error_line(err, output, "is the file being stripped; leave out -o to strip it in place, with a backup");
        return EXIT_USAGE;
    }
    Original source(path, output == nullptr);
    if (!source.ok()) {
        error_line(err, path, "cannot open: %s", LastError().text);
        return EXIT_IO;
    }
    char target_path[1024];
    if (output == nullptr && reached_through_link(source.get(), path, target_path, sizeof target_path))
        return refuse_link(path, "is a link to ", Printable(target_path).c_str(), err);
    /* Held from the first look, which then reads no half-written save. */
    if (output == nullptr && !held(source, path, err, &result.in_use)) return EXIT_IO;
    FileReport r;
    examine_handle(source.get(), path, options.kind, r);
    result.status = file_status(r);
    if (int code = usable(r, err)) return code;
    uint64_t behind = r.size - r.native_end;
    RepairPlan plan;
    plan.action = REPAIR_CUT_BLOCK;
    plan.keep = r.native_end;
    if (mode == CUT_REPAIR) {
        plan = plan_repair(r);
        if (plan.action == REPAIR_NONE) {
            result.action = CUT_NONE;
            tell(result, "%s: nothing to repair: %s; left as it is", Printable(path).c_str(), fine_in_words(r));
            return EXIT_FINE;
        }
    }
    uint64_t removed = r.size - plan.keep;
    if (behind == 0 && output == nullptr) {
        result.action = CUT_NONE;
        tell(result, "%s: nothing to remove: the file holds only the game's content (%u bytes); left as it is",
             Printable(path).c_str(), r.native_end);
        return EXIT_FINE;
    }
    /* Bytes that are not a block may be anything, even a sign that the
       native end is wrong: leave them to the user. */
    if (behind != 0 && !r.has_block) {
        error_line(err, path, "the %" PRIu64 " %s behind the game's content %s not trailmark's data; strip "
                              "removes only trailmark's data, so the file is left as it is",
                   behind, bytes_word(behind), behind == 1 ? "is" : "are");
        return EXIT_UNRECOGNISED;
    }
    if (output == nullptr && more_names(source, path, err)) return EXIT_USAGE;

    OutFile file;
    if (!file.open(target, path, !options.new_time)) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    Digest digest;
    if (!read_through(source.get(), r.size, plan.keep, &file, digest, err, path)) return EXIT_IO;
    if (!file.finish()) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    Printable shown(path);
    if (output != nullptr) {
        /* FILE stays; the copy must be of one state of it. */
        if (!looks_the_same(source.get(), path, options.kind, r, digest)) {
            error_line(err, path, "%s", kChanged);
            return EXIT_IO;
        }
        if (int code = put_output(file, output, options.force, err)) return code;
        result.action = plan.action == REPAIR_CUT_TRAILING ? CUT_TRAILING : CUT_BLOCK;
        result.removed = removed;
        if (plan.action == REPAIR_CUT_TRAILING)
            tell(result, "%s: the game's content and the plugins' data (%" PRIu64 " bytes) written to %s; %s is "
                         "unchanged",
                 shown.c_str(), plan.keep, Printable(output).c_str(), shown.c_str());
        else
            tell(result, "%s: the game's content (%u bytes) written to %s; %s is unchanged", shown.c_str(),
                 r.native_end, Printable(output).c_str(), shown.c_str());
        return EXIT_FINE;
    }

    if (!source.undisturbed()) return hand_back(source, nullptr, path, err);
    char backup[4200];
    Aside aside = take_aside(source, path, backup, sizeof backup, err);
    if (aside == ASIDE_FAILED) return EXIT_IO;
    if (aside == ASIDE_OTHER || !looks_the_same(source.get(), path, options.kind, r, digest))
        return give_back(source, path, err);
    if (!source.undisturbed()) return hand_back(source, nullptr, path, err);
    if (!file.place()) {
        if (file.exists()) {
            error_line(err, path, "saved again while being stripped; the new save is left as it is, and the "
                                  "original, with trailmark's data, is kept as %s; run it again",
                       Printable(backup).c_str());
        } else if (source.put_back()) {
            error_line(err, path, "%s; left as it is", file.error());
        } else {
            error_line(err, path, "%s; the original is kept as %s", file.error(), Printable(backup).c_str());
        }
        return EXIT_IO;
    }
    /* The last look: after it only the backup's removal, by a name no
       program saves to. */
    if (!source.undisturbed()) return hand_back(source, &file, path, err);
    result.action = plan.action == REPAIR_CUT_TRAILING ? CUT_TRAILING : CUT_BLOCK;
    result.removed = removed;
    char first[9000];
    if (plan.action == REPAIR_CUT_TRAILING)
        snprintf(first, sizeof first, "%s: repaired: removed the %" PRIu64 " %s behind trailmark's data; the "
                                      "game's content and the plugins' data (%u section%s) are kept as they were.",
                 shown.c_str(), removed, bytes_word(removed), plan.sections, plan.sections == 1 ? "" : "s");
    else if (mode == CUT_REPAIR)
        snprintf(first, sizeof first, "%s: repaired: removed trailmark's damaged data (%" PRIu64 " %s behind the "
                                      "game's content); the game's content (%u bytes) is left as the game wrote it, "
                                      "and what the plugins stored in this file is lost.",
                 shown.c_str(), removed, bytes_word(removed), r.native_end);
    else
        snprintf(first, sizeof first, "%s: removed trailmark's data (%" PRIu64 " %s behind the game's content); "
                                      "the game's content (%u bytes) is left as the game wrote it.",
                 shown.c_str(), removed, bytes_word(removed), r.native_end);
    tell_done(result, source, options, backup, first);
    return EXIT_FINE;
}
