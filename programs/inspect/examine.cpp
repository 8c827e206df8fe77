/* Reading a file the way the plugin reads it: its kind, native end and the
   block behind it, through the plugin's layout, block and CRC code. */
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"
#include "programs/inspect/inspect.h"
#include "programs/inspect/path_type.h"
#include "programs/inspect/read_handle.h"
#include "programs/inspect/system_error.h"

FileReport::~FileReport() {
    if (bytes != nullptr) HeapFree(GetProcessHeap(), 0, bytes);
}

namespace {

/* The largest GST file whose block the load looks at. */
const uint64_t kGstProbeMax = (uint64_t)GST_MAX_NATIVE + META_MAX_SIZE;

void say(char *out, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
}

void unreadable(FileReport &r, const char *what) {
    r.kind = KIND_UNREADABLE;
    say(r.message, sizeof r.message, "%s", what);
}

void set_damage(FileReport &r, BlockRule rule, const char *format, ...) {
    r.damage.rule = rule;
    r.damage.section = 0;
    r.damage.detail[0] = '\0';
    va_list args;
    va_start(args, format);
    vsnprintf(r.damage.detail, sizeof r.damage.detail, format, args);
    va_end(args);
}

/* One layout's reading of the file. */
struct Layout {
    FileKind kind;
    uint32_t native_end;
    uint32_t records;
    char why[240]; /* why it does not fit, or why it could not be read */
    bool not_even_a_header; /* GST: too short, or the first word is not 6308 */
};

/* Native RP4 by rp4_native_end. 1 when it fits, 0 when not (why says
   why), -1 on a read failure. */
int read_rp4_layout(HANDLE h, uint64_t size, Layout &l) {
    if (size < RP4_BASE_SIZE) {
        say(l.why, sizeof l.why, "only %" PRIu64 " bytes, shorter than an RP4 base (%u bytes)", size,
            (unsigned)RP4_BASE_SIZE);
        return 0;
    }
    if (size > RP4_MAX_FILE_SIZE) {
        say(l.why, sizeof l.why, "over 128 MiB, too large for RP4");
        return 0;
    }
    /* The walk reads only inside the file, so a read that fails there is
       the disk's doing, not the layout's; the walk itself says 0 for both. */
    SetLastError(0);
    uint32_t end = rp4_native_end(h, (uint32_t)size);
    if (end == 0 && GetLastError() != 0) {
        say(l.why, sizeof l.why, "cannot read its RP4 layout: %s", LastError().text);
        return -1;
    }
    if (end == 0 || end > size) {
        say(l.why, sizeof l.why, "not a well-formed RP4 layout");
        return 0;
    }
    uint32_t mode = 0, count = 0;
    if (!read_word(h, RP4_MODE_OFFSET, &mode)) return -1;
    if (mode == RP4_MODE_RECORDS) {
        if (!read_word(h, RP4_RECORD_COUNT_OFFSET, &count)) return -1;
        l.kind = KIND_RP4_RECORDS;
    } else {
        uint32_t trailing = 0;
        if (!read_word(h, RP4_TRAILING_WORD_OFFSET, &trailing)) return -1;
        if (trailing != 0 && !read_word(h, RP4_TRAILING_COUNT_OFFSET, &count)) return -1;
        l.kind = KIND_RP4_TRAILING;
    }
    l.native_end = end;
    l.records = count;
    return 1;
}

/* A GST file: header word 6308 at 0, n <= 14400 at 6308, room for the n
   records. 1, 0 (why says why) or -1 as above. */
int read_gst_layout(HANDLE h, uint64_t size, Layout &l) {
    l.not_even_a_header = true;
    if (size < 4) {
        say(l.why, sizeof l.why, "only %" PRIu64 " bytes", size);
        return 0;
    }
    uint32_t word = 0;
    if (!read_word(h, 0, &word)) return -1;
    if (word != GST_HEADER_SIZE) {
        say(l.why, sizeof l.why, "header word is %u, not %u", word, GST_HEADER_SIZE);
        return 0;
    }
    if (size < GST_RECORDS_OFFSET) {
        say(l.why, sizeof l.why, "only %" PRIu64 " bytes, shorter than a GST header (%u bytes)", size,
            (unsigned)GST_RECORDS_OFFSET);
        return 0;
    }
    l.not_even_a_header = false;
    uint32_t n = 0;
    if (!read_word(h, GST_COUNT_OFFSET, &n)) return -1;
    if (n > GST_MAX_RECORDS) {
        say(l.why, sizeof l.why, "GST record count %u exceeds %u", n, (unsigned)GST_MAX_RECORDS);
        return 0;
    }
    uint32_t end = GST_RECORDS_OFFSET + GST_RECORD_SIZE * n;
    if (size < end) {
        say(l.why, sizeof l.why, "the file ends inside its %u GST records (%u bytes needed)", n, end);
        return 0;
    }
    l.kind = KIND_GST;
    l.native_end = end;
    l.records = n;
    return 1;
}

/* Why neither layout was taken, naming the other layout when it fits. */
void explain_neither(FileReport &r, KindHint hint, const Layout &rp4, int rp4_fits, const Layout &gst,
                     int gst_fits) {
    r.kind = KIND_UNRECOGNISED;
    const char *given = hint.source == SOURCE_OPTION ? "--kind" : "the file name";
    if (hint.choice == CHOICE_RP4)
        say(r.message, sizeof r.message, "%s%s (RP4 by %s)", rp4.why, gst_fits ? "; it fits the GST layout" : "",
            given);
    else if (hint.choice == CHOICE_GST)
        say(r.message, sizeof r.message, "%s%s (GST by %s)", gst.why, rp4_fits ? "; it fits the RP4 layout" : "",
            given);
    else if (gst.not_even_a_header || r.size < RP4_BASE_SIZE)
        say(r.message, sizeof r.message, "%s", gst.why);
    else
        say(r.message, sizeof r.message, "%s; %s", rp4.why, gst.why);
}

bool alloc_block(FileReport &r, uint32_t size) {
    r.bytes = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
    return r.bytes != nullptr;
}

/* The block of an RP4 file, as the restore reads it: the header's size
   from the native end on; whatever follows is left alone. */
void read_rp4_block(HANDLE h, FileReport &r, uint64_t behind, const uint8_t magic[8]) {
    if (behind < META_HEADER_SIZE) {
        set_damage(r, RULE_HEADER_CUT, "%" PRIu64 " of %u header bytes", behind, (unsigned)META_HEADER_SIZE);
        return;
    }
    uint8_t header[META_HEADER_SIZE];
    memcpy(header, magic, META_MAGIC_SIZE);
    if (!read_exact(h, header + META_MAGIC_SIZE, (uint32_t)META_HEADER_SIZE - META_MAGIC_SIZE)) {
        unreadable(r, "cannot read the block header");
        return;
    }
    uint32_t size = rp4_u32(header + 12);
    if (size < META_HEADER_SIZE || size > META_MAX_SIZE) {
        set_damage(r, RULE_SIZE_RANGE, "header says %u bytes", size);
        return;
    }
    if (size > behind) {
        set_damage(r, RULE_PAST_END, "header says %u bytes, %" PRIu64 " remain", size, behind);
        return;
    }
    r.block_size = size;
    r.trailing = behind - size;
    if (!alloc_block(r, size)) {
        unreadable(r, "out of memory for the block");
        return;
    }
    memcpy(r.bytes, header, META_HEADER_SIZE);
    if (!read_exact(h, r.bytes + META_HEADER_SIZE, size - META_HEADER_SIZE)) {
        unreadable(r, "cannot read the block");
        return;
    }
    r.block_read = true;
}

/* The block of a GST file, as the load reads it: everything behind the
   native end. */
void read_gst_block(HANDLE h, FileReport &r, uint64_t behind) {
    if (behind > META_MAX_SIZE) {
        set_damage(r, RULE_SIZE_RANGE, "%" PRIu64 " bytes", behind);
        return;
    }
    r.block_size = (uint32_t)behind;
    if (!alloc_block(r, r.block_size)) {
        unreadable(r, "out of memory for the block");
        return;
    }
    if (!seek(h, r.native_end) || !read_exact(h, r.bytes, r.block_size)) {
        unreadable(r, "cannot read the block");
        return;
    }
    uint32_t word = 0;
    if (!read_word(h, GST_EXTRA_WORD_OFFSET, &word)) {
        unreadable(r, "cannot read the GST header");
        return;
    }
    r.block_read = true;
    if (word > GST_EXTRA_WORD_MAX) set_damage(r, RULE_GST_WORD, "word %u", word);
}

void check_block(FileReport &r) {
    if (r.block_size >= META_HEADER_SIZE) {
        r.crc_stored = rp4_u32(r.bytes + 20);
        r.crc_computed = rp4_meta_crc(r.bytes + META_HEADER_SIZE, r.block_size - META_HEADER_SIZE);
        r.crc = r.crc_stored == r.crc_computed ? CRC_OK : CRC_MISMATCH;
    }
    r.count = parse_block(r.bytes, r.block_size, r.sections);
    if (r.damage.rule == RULE_NONE && r.count == 0) r.damage = diagnose_block(r.bytes, r.block_size);
}

/* The bytes around the native end, read last so that strip's second look
   sees any change made while the first look ran. */
void read_edge(HANDLE h, FileReport &r) {
    r.edge_at = r.native_end > EDGE_BEFORE ? r.native_end - EDGE_BEFORE : 0;
    uint64_t end = (uint64_t)r.native_end + EDGE_AFTER;
    if (end > r.size) end = r.size;
    if (end < r.edge_at || end - r.edge_at > sizeof r.edge) {
        unreadable(r, "cannot read at the native end");
        return;
    }
    r.edge_size = (uint32_t)(end - r.edge_at);
    if (!seek(h, r.edge_at) || !read_exact(h, r.edge, r.edge_size)) unreadable(r, "cannot read at the native end");
}

/* How the bytes at the native end stand to the magic. A file that ends
   inside it was cut while the block was written; one bit off is a flip on
   the disk or on the way. Both are trailmark's block, damaged, though the
   plugin sees no block in either. */
MagicState magic_state(const uint8_t *bytes, uint64_t count) {
    if (count >= META_MAGIC_SIZE) {
        int bits = 0;
        for (int i = 0; i < META_MAGIC_SIZE; ++i)
            for (uint8_t d = bytes[i] ^ (uint8_t)META_MAGIC[i]; d != 0; d &= (uint8_t)(d - 1)) ++bits;
        return bits == 0 ? MAGIC_WHOLE : bits == 1 ? MAGIC_FLIPPED : MAGIC_NONE;
    }
    return count > 0 && memcmp(bytes, META_MAGIC, (size_t)count) == 0 ? MAGIC_TORN : MAGIC_NONE;
}

void read_behind(HANDLE h, FileReport &r) {
    if (r.native_end > r.size) {
        unreadable(r, kChangedWhileRead);
        return;
    }
    uint64_t behind = r.size - r.native_end;
    if (behind == 0) return;
    uint8_t magic[META_MAGIC_SIZE];
    uint32_t look = behind < META_MAGIC_SIZE ? (uint32_t)behind : (uint32_t)META_MAGIC_SIZE;
    if (!seek(h, r.native_end) || !read_exact(h, magic, look)) {
        unreadable(r, "cannot read behind the native end");
        return;
    }
    r.magic = magic_state(magic, look);
    r.has_block = r.magic != MAGIC_NONE;
    if (r.has_block && r.kind == KIND_GST && r.size > kGstProbeMax) {
        r.has_block = false;
        r.magic = MAGIC_NONE;
        r.block_out_of_reach = true;
    }
    if (!r.has_block) {
        r.trailing = behind;
        return;
    }
    if (r.kind == KIND_GST)
        read_gst_block(h, r, behind);
    else
        read_rp4_block(h, r, behind, magic);
    if (r.kind == KIND_UNREADABLE || !r.block_read) return;
    check_block(r);
}

/* Everything found is dropped: it may mix two states of the file. */
void changed_while_read(FileReport &r) {
    if (r.bytes != nullptr) HeapFree(GetProcessHeap(), 0, r.bytes);
    r.bytes = nullptr;
    r.has_block = r.block_read = r.block_out_of_reach = false;
    r.magic = MAGIC_NONE;
    r.block_size = r.count = r.edge_size = 0;
    r.trailing = 0;
    r.crc = CRC_UNKNOWN;
    r.damage = Diagnosis{RULE_NONE, 0, {0}};
    r.changed = true;
    unreadable(r, kChangedWhileRead);
}

void examine_once(HANDLE h, const char *path, KindChoice option, FileReport &r) {
    Layout rp4 = {}, gst = {};
    int rp4_fits = read_rp4_layout(h, r.size, rp4);
    int gst_fits = rp4_fits < 0 ? 0 : read_gst_layout(h, r.size, gst);
    if (rp4_fits < 0 || gst_fits < 0) {
        unreadable(r, rp4_fits < 0 && rp4.why[0] != '\0' ? rp4.why : "cannot read its header");
        return;
    }
    KindHint hint = kind_hint(path, option);
    KindVerdict verdict = decide_kind(hint, rp4_fits > 0, gst_fits > 0, &r.kind_source);
    if (verdict == VERDICT_NEITHER) {
        explain_neither(r, hint, rp4, rp4_fits, gst, gst_fits);
        return;
    }
    if (verdict == VERDICT_AMBIGUOUS) {
        r.kind = KIND_AMBIGUOUS;
        say(r.message, sizeof r.message, "%s", KIND_AMBIGUOUS_WORDS);
        return;
    }
    const Layout &taken = verdict == VERDICT_RP4 ? rp4 : gst;
    r.kind = taken.kind;
    r.native_end = taken.native_end;
    r.records = taken.records;
    read_behind(h, r);
    if (r.kind != KIND_UNREADABLE) read_edge(h, r);
}

}  // namespace

const char *kind_name(FileKind kind) {
    switch (kind) {
    case KIND_RP4_RECORDS: return "rp4-records";
    case KIND_RP4_TRAILING: return "rp4-trailing";
    case KIND_GST: return "gst";
    case KIND_AMBIGUOUS: return "ambiguous";
    case KIND_UNRECOGNISED: return "unrecognised";
    default: return "unreadable";
    }
}

const char kChangedWhileRead[] = "the file changed while it was read; run again";

bool size_still(HANDLE h, uint64_t size) {
    LARGE_INTEGER now;
    return GetFileSizeEx(h, &now) && (uint64_t)now.QuadPart == size;
}

void examine_handle(HANDLE h, const char *path, KindChoice option, FileReport &r) {
    r.path = path;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        say(r.message, sizeof r.message, "cannot get its size: %s", LastError().text);
        return;
    }
    /* The one measurement every length and offset below is taken from;
       a file that is another size once read is reported, not trusted. */
    r.size = (uint64_t)size.QuadPart;
    examine_once(h, path, option, r);
    if (!size_still(h, r.size)) changed_while_read(r);
}

void examine(const char *path, FileReport &r, KindChoice option) {
    r.path = path;
    if (path_type_refusal(path, path_type(path, true), r.message, sizeof r.message) != nullptr) return;
    ReadHandle file(path);
    if (!file.ok()) {
        say(r.message, sizeof r.message, "cannot open: %s", LastError().text);
        return;
    }
    examine_handle(file.get(), path, option, r);
}
