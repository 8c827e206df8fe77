/* strip: the native content alone, in place of the file or in OUT, with
   the original kept beside it (FILE.bak) unless told not to. The file is
   examined and copied through one handle that shares read access only,
   and looked at again, whole, just before the rename: a file that changed
   in between is left as it is. */
#include <inttypes.h>
#include <string.h>

#include "rp4/file_io.h"
#include "tools/inspect/commands.h"
#include "tools/inspect/out_file.h"
#include "tools/inspect/path_type.h"
#include "tools/inspect/printable.h"
#include "tools/inspect/read_handle.h"
#include "tools/inspect/same_file.h"
#include "tools/inspect/system_error.h"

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

/* Reads the whole file from its start: the native part into `native`,
   every byte into `whole` (when given) and the digest. Says why it failed
   on err, when given. */
bool read_through(HANDLE source, uint64_t size, uint32_t native_end, OutFile *native, OutFile *whole,
                  Digest &digest, FILE *err, const char *path) {
    static uint8_t chunk[kCopyChunk];
    if (!seek(source, 0)) {
        if (err != nullptr) error_line(err, path, "cannot read: %s", LastError().text);
        return false;
    }
    for (uint64_t done = 0; done < size;) {
        uint32_t n = size - done < kCopyChunk ? (uint32_t)(size - done) : kCopyChunk;
        if (!read_exact(source, chunk, n)) {
            if (err != nullptr) error_line(err, path, "cannot read at offset %" PRIu64 ": %s", done, LastError().text);
            return false;
        }
        digest.add(chunk, n);
        uint32_t of_native = done >= native_end ? 0 : (native_end - done < n ? (uint32_t)(native_end - done) : n);
        if (native != nullptr && of_native != 0 && !native->write(chunk, of_native)) {
            error_line(err, path, "%s", native->error());
            return false;
        }
        if (whole != nullptr && !whole->write(chunk, n)) {
            error_line(err, path, "the backup: %s", whole->error());
            return false;
        }
        done += n;
    }
    return true;
}

/* FILE.bak, or FILE.2.bak, FILE.3.bak ... when taken. */
bool create_backup(const char *path, OutFile &backup, char *name, size_t size, FILE *err) {
    for (int i = 1; i <= kBackupNames; ++i) {
        if (i == 1)
            snprintf(name, size, "%s.bak", path);
        else
            snprintf(name, size, "%s.%d.bak", path, i);
        if (backup.create(name, path)) return true;
        if (!backup.exists()) {
            error_line(err, name, "%s; nothing changed", backup.error());
            return false;
        }
    }
    error_line(err, path, "%s.bak to %s.%d.bak all exist; remove old backups or give --no-backup", Printable(path).c_str(),
               Printable(path).c_str(), kBackupNames);
    return false;
}

}  // namespace

int run_strip(const char *path, const CommandOptions &options, FILE *out, FILE *err) {
    const char *output = options.output;
    const char *target = output ? output : path;
    char why[1200];
    /* Only a rename over FILE would replace a link, not its target. */
    PathType type = path_type(path, output != nullptr);
    if (type == PATH_LINK) {
        error_line(err, path, "%s; strip replaces the file it is given and would put a plain file in place of the "
                              "link: give the file it points to",
                   path_type_refusal(path, type, why, sizeof why));
        return EXIT_USAGE;
    }
    if (path_type_refusal(path, type, why, sizeof why) != nullptr) {
        error_line(err, path, "%s", why);
        return EXIT_IO;
    }
    ReadHandle source(path);
    if (!source.ok()) {
        error_line(err, path, "cannot open: %s", LastError().text);
        return EXIT_IO;
    }
    FileReport r;
    examine_handle(source.get(), path, options.kind, r);
    if (int code = usable(r, err)) return code;
    uint64_t behind = r.size - r.native_end;
    if (behind == 0 && output == nullptr) {
        fprintf(out, "%s: nothing to remove: the file holds only the game's content (%u bytes); left as it is\n",
                Printable(path).c_str(), r.native_end);
        return EXIT_FINE;
    }
    /* Bytes that are not a block may be anything, even a sign that the
       native end is wrong: leave them to the user. */
    if (behind != 0 && !r.has_block) {
        error_line(err, path, "the %" PRIu64 " bytes behind the game's content are not trailmark's data; strip "
                              "removes only trailmark's data, so the file is left as it is",
                   behind);
        return EXIT_UNRECOGNISED;
    }

    OutFile file, backup;
    char backup_name[4200] = {0};
    if (!file.open(target, path)) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    bool keep_backup = output == nullptr && !options.no_backup;
    if (keep_backup && !create_backup(path, backup, backup_name, sizeof backup_name, err)) return EXIT_IO;
    Digest first;
    if (!read_through(source.get(), r.size, r.native_end, &file, keep_backup ? &backup : nullptr, first, err, path))
        return EXIT_IO;
    if (!file.finish()) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    if (keep_backup && !backup.finish()) {
        error_line(err, backup_name, "%s; nothing changed", backup.error());
        return EXIT_IO;
    }
    /* Closed before the rename, which Windows refuses over an open file. */
    source.close();

    /* A second look through the path, bracketed by the identity of the file
       there: a rewrite shows in the bytes (all of them), a new file renamed
       over the path in the identity. */
    FileIdentity before, after;
    FileReport again;
    Digest second;
    bool same = file_identity(path, &before), read = false;
    if (same) {
        ReadHandle look(path);
        if (!look.ok()) {
            snprintf(again.message, sizeof again.message, "cannot open it again: %s", LastError().text);
        } else {
            examine_handle(look.get(), path, options.kind, again);
            read = again.kind != KIND_UNREADABLE &&
                   read_through(look.get(), again.size, 0, nullptr, nullptr, second, nullptr, path);
            if (again.kind != KIND_UNREADABLE && !read)
                snprintf(again.message, sizeof again.message, "cannot read it again: %s", LastError().text);
        }
    }
    same = same && file_identity(path, &after) && before.volume == after.volume && before.index == after.index;
    if (same && !read) {
        error_line(err, path, "%s; left as it is", again.message);
        return EXIT_IO;
    }
    if (!same || !unchanged(r, again) || second.value != first.value) {
        error_line(err, path, "changed while being stripped (saved again?); left as it is, run strip again");
        return EXIT_IO;
    }
    /* The backup's name must still hold what was written to it. */
    if (keep_backup && !backup.intact()) {
        error_line(err, backup_name, "was replaced by something else while being written; nothing changed");
        return EXIT_IO;
    }
    if (!file.replace()) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    backup.keep();
    Printable shown(path);
    if (output != nullptr)
        fprintf(out, "%s: the game's content (%u bytes) written to %s; %s is unchanged\n", shown.c_str(),
                r.native_end, Printable(output).c_str(), shown.c_str());
    else if (keep_backup)
        fprintf(out, "%s: removed trailmark's data (%" PRIu64 " bytes behind the game's content); the game's "
                     "content (%u bytes) is left as the game wrote it. The original is kept as %s\n",
                shown.c_str(), behind, r.native_end, Printable(backup_name).c_str());
    else
        fprintf(out, "%s: removed trailmark's data (%" PRIu64 " bytes behind the game's content); the game's "
                     "content (%u bytes) is left as the game wrote it. No backup kept (--no-backup)\n",
                shown.c_str(), behind, r.native_end);
    return EXIT_FINE;
}
