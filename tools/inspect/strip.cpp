/* strip: the native content alone, in place of the file or in OUT. The
   file is examined and copied through one handle that shares read access
   only, and examined again just before the rename: a file that changed in
   between is left as it is. */
#include <inttypes.h>
#include <string.h>

#include "rp4/file_io.h"
#include "tools/inspect/commands.h"
#include "tools/inspect/out_file.h"
#include "tools/inspect/read_handle.h"
#include "tools/inspect/same_file.h"

namespace {

const uint32_t kCopyChunk = 65536;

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

bool copy_native(HANDLE source, uint32_t native_end, OutFile &file, FILE *err, const char *path,
                 const char *target) {
    static uint8_t chunk[kCopyChunk];
    if (!seek(source, 0)) {
        error_line(err, path, "cannot read (error %lu)", (unsigned long)GetLastError());
        return false;
    }
    for (uint32_t done = 0; done < native_end;) {
        uint32_t n = native_end - done < kCopyChunk ? native_end - done : kCopyChunk;
        if (!read_exact(source, chunk, n)) {
            error_line(err, path, "cannot read at offset %u", done);
            return false;
        }
        if (!file.write(chunk, n)) {
            error_line(err, target, "%s", file.error());
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

int run_strip(const char *path, const CommandOptions &options, FILE *out, FILE *err) {
    const char *output = options.output;
    const char *target = output ? output : path;
    ReadHandle source(path);
    if (!source.ok()) {
        error_line(err, path, "cannot open (error %lu)", (unsigned long)GetLastError());
        return EXIT_IO;
    }
    FileReport r;
    examine_handle(source.get(), path, options.kind, r);
    if (int code = usable(r, err)) return code;
    uint64_t behind = r.size - r.native_end;
    if (behind == 0 && output == nullptr) {
        fprintf(out, "%s: nothing behind the native end (%u bytes); left as it is\n", path, r.native_end);
        return EXIT_FINE;
    }
    /* Bytes that are not a block may be anything, even a sign that the
       native end is wrong: leave them to the user. */
    if (behind != 0 && !r.has_block) {
        error_line(err, path, "%" PRIu64 " bytes behind the native end are not a block; not stripped", behind);
        return EXIT_UNRECOGNISED;
    }

    OutFile file;
    if (!file.open(target, path)) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    if (!copy_native(source.get(), r.native_end, file, err, path, target)) return EXIT_IO;
    if (!file.finish()) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    /* Closed before the rename, which Windows refuses over an open file. */
    source.close();

    /* A second look through the path, bracketed by the identity of the file
       there: a rewrite shows in the bytes, a new file renamed over the path
       in the identity. */
    FileIdentity before, after;
    FileReport again;
    bool same = file_identity(path, &before);
    if (same) examine(path, again, options.kind);
    same = same && file_identity(path, &after) && before.volume == after.volume && before.index == after.index;
    if (again.kind == KIND_UNREADABLE && same) {
        error_line(err, path, "%s; left as it is", again.message);
        return EXIT_IO;
    }
    if (!same || !unchanged(r, again)) {
        error_line(err, path, "changed while being stripped (saved again?); left as it is, run strip again");
        return EXIT_IO;
    }
    if (!file.replace()) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    if (output == nullptr)
        fprintf(out, "%s: removed %" PRIu64 " bytes behind the native end; %u bytes remain\n", path, behind,
                r.native_end);
    else
        fprintf(out, "%s: native part (%u bytes) written to %s\n", path, r.native_end, output);
    return EXIT_FINE;
}
