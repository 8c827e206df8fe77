/*
 * Examines save files and acts on what stands behind their native content: lists it, verifies it,
 * copies one section out or cuts it off. inspect_main parses the command line and hands over to
 * one run function, which has examine fill a fresh FileReport for each file. examine classifies
 * the file first, since the native end found that way tells where a block may begin, then reads
 * the block into memory, checks and parses it. Strip opens the file a second time to copy its
 * native part. Results are exit codes.
 */
#include "tools/inspect/inspect.h"

#include <inttypes.h>
#include <stdarg.h>
#include <string.h>

#include <vector>

#include "gst/gst_layout.h"
#include "host/host_map.h"
#include "host/winapi.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"
#include "tools/inspect/out_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// The report owns the heap copy that alloc_block made. The data pointers of the parsed sections
// lead into it, so they must not be used once the report is gone.
FileReport::~FileReport() {
    if (bytes != nullptr) HeapFree(GetProcessHeap(), 0, bytes);
}

namespace {

const char kProgram[] = "trailmark-inspect";
/* Fewer files than this go by without a progress line. */
const int kProgressFrom = 10;
const uint32_t kCopyChunk = 65536;

// Owns one read handle for a scope. Copying is deleted because two owners would close the same
// handle twice.
class ReadFileHandle {
public:
    // Sharing for reading only makes the open fail while another process has the file open for
    // writing, and keeps writers out as long as the handle lives.
    explicit ReadFileHandle(const char *path)
        : h_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr)) {}
    ~ReadFileHandle() { close(); }
    ReadFileHandle(const ReadFileHandle &) = delete;
    ReadFileHandle &operator=(const ReadFileHandle &) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Resetting the handle makes a second call harmless: run_strip closes early and the destructor
    // then finds nothing to do.
    void close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

// vsnprintf cuts what does not fit and still ends it with a NUL, so a long message loses its tail
// but never overruns out. size must be at least 1.
void say(char *out, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
}

// Overrides a kind that classifying has already set, so a file that fails halfway through its
// block counts as unreadable as a whole.
void unreadable(FileReport &r, const char *what) {
    r.kind = KIND_UNREADABLE;
    say(r.message, sizeof r.message, "%s", what);
}

// Section 0 means that the damage belongs to no single section; the printers then give no number.
void set_damage(FileReport &r, BlockRule rule, const char *format, ...) {
    r.damage.rule = rule;
    r.damage.section = 0;
    r.damage.detail[0] = '\0';
    va_list args;
    va_start(args, format);
    vsnprintf(r.damage.detail, sizeof r.damage.detail, format, args);
    va_end(args);
}

/* Native RP4 by rp4_native_end; the layout and its record count for the
   report. 0 when the file is not RP4, -1 on a read failure. */
int classify_rp4(HANDLE h, FileReport &r) {
    uint32_t size = file_size(h);
    // A size of 0 is not an error here: the file goes on to classify_gst, which words the reason.
    if (size == 0) return 0;
    uint32_t end = rp4_native_end(h, size);
    if (end == 0) return 0;
    uint32_t mode = 0, count = 0;
    if (!read_word(h, RP4_MODE_OFFSET, &mode)) return -1;
    if (mode == RP4_MODE_RECORDS) {
        if (!read_word(h, RP4_RECORD_COUNT_OFFSET, &count)) return -1;
        r.kind = KIND_RP4_RECORDS;
    } else {
        // In this layout the count is read only if the trailing word is nonzero; otherwise it
        // stays 0.
        uint32_t trailing = 0;
        if (!read_word(h, RP4_TRAILING_WORD_OFFSET, &trailing)) return -1;
        if (trailing != 0 && !read_word(h, RP4_TRAILING_COUNT_OFFSET, &count)) return -1;
        r.kind = KIND_RP4_TRAILING;
    }
    r.native_end = end;
    r.records = count;
    return 1;
}

/* A GST file: header word 6308 at 0, n <= 14400 at 6308, room for the n
   records. 0 when the file is not one (message says why), -1 on a read
   failure. */
int classify_gst(HANDLE h, FileReport &r) {
    // classify_rp4 has already turned the file down, so a GST failure is only half the reason.
    // This prefix adds the other half to the two messages given once the header word has matched;
    // it stays empty for a file too small to be RP4.
    const char *as_rp4 = "";
    if (r.size > RP4_MAX_FILE_SIZE)
        as_rp4 = "over 128 MiB, too large for RP4; ";
    else if (r.size >= RP4_BASE_SIZE)
        as_rp4 = "not a well-formed RP4 layout; ";
    // Each size check comes before the read that needs it, so a short file is reported as not
    // recognised, with its size, rather than as a read failure.
    if (r.size < 4) {
        say(r.message, sizeof r.message, "only %" PRIu64 " bytes", r.size);
        return 0;
    }
    uint32_t word = 0;
    if (!read_word(h, 0, &word)) return -1;
    if (word != GST_HEADER_SIZE) {
        say(r.message, sizeof r.message, "header word is %u, not %u", word, GST_HEADER_SIZE);
        return 0;
    }
    if (r.size < GST_RECORDS_OFFSET) {
        say(r.message, sizeof r.message, "only %" PRIu64 " bytes, shorter than a GST header (%u bytes)", r.size,
            (unsigned)GST_RECORDS_OFFSET);
        return 0;
    }
    uint32_t n = 0;
    if (!read_word(h, GST_COUNT_OFFSET, &n)) return -1;
    // The count is bounded before it is multiplied below, so a wild value from the file never
    // enters the size computation.
    if (n > GST_MAX_RECORDS) {
        say(r.message, sizeof r.message, "%sGST record count %u exceeds %u", as_rp4, n, (unsigned)GST_MAX_RECORDS);
        return 0;
    }
    // With n = 0 the end is GST_RECORDS_OFFSET itself: a GST file without records is accepted, and
    // a block may follow at once.
    uint32_t end = GST_RECORDS_OFFSET + GST_RECORD_SIZE * n;
    if (r.size < end) {
        say(r.message, sizeof r.message, "%sthe file ends inside its %u GST records (%u bytes needed)", as_rp4, n,
            end);
        return 0;
    }
    r.kind = KIND_GST;
    r.native_end = end;
    r.records = n;
    return 1;
}

// A size of 0 still asks for one byte, so that a null pointer can mean just one thing, a failed
// allocation.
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
    // examine has just read the magic, so the file stands right behind it. The magic is taken from
    // there and the rest of the header is read without a seek; a read in between would break this.
    memcpy(header, magic, META_MAGIC_SIZE);
    if (!read_exact(h, header + META_MAGIC_SIZE, (uint32_t)META_HEADER_SIZE - META_MAGIC_SIZE)) {
        unreadable(r, "cannot read the block header");
        return;
    }
    // This number comes straight from the file, so it must pass both checks before it is used to
    // allocate and read. It includes the header: a smaller value would make the subtraction for
    // the remaining read wrap.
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
    // If the header says 300 bytes and 500 stand behind the native end, 300 are the block and 200
    // are reported as trailing.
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
    // No size is taken from a block header here: all bytes behind the native end count as the
    // block, so nothing is ever left over as trailing.
    if (behind > META_MAX_SIZE) {
        set_damage(r, RULE_SIZE_RANGE, "%" PRIu64 " bytes", behind);
        return;
    }
    r.block_size = (uint32_t)behind;
    if (!alloc_block(r, r.block_size)) {
        unreadable(r, "out of memory for the block");
        return;
    }
    // examine has read past the magic, so the file is moved back: the copy must begin with the
    // magic for the header offsets in check_block to be right.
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
    // Judged after block_read is set, so a bad word marks the file as damaged while check_block
    // still works out the CRC and the sections.
    if (word > GST_EXTRA_WORD_MAX) set_damage(r, RULE_GST_WORD, "word %u", word);
}

// Needs the whole block in r.bytes. The CRC covers what follows the header, and a mismatch is only
// noted here; the verdict comes from the parse.
void check_block(FileReport &r) {
    // A GST block needs just the magic to get this far, so it can be shorter than a header.
    // Without this test the CRC length would wrap; with it, the CRC state of a short block is left
    // as it was.
    if (r.block_size >= META_HEADER_SIZE) {
        r.crc_stored = rp4_u32(r.bytes + 20);
        r.crc_computed = rp4_meta_crc(r.bytes + META_HEADER_SIZE, r.block_size - META_HEADER_SIZE);
        r.crc = r.crc_stored == r.crc_computed ? CRC_OK : CRC_MISMATCH;
    }
    r.count = parse_block(r.bytes, r.block_size, r.sections);
    // A rule that is already set, such as a bad GST word, is kept. Otherwise a parse without
    // sections goes to diagnose_block for the rule that was broken.
    if (r.damage.rule == RULE_NONE && r.count == 0) r.damage = diagnose_block(r.bytes, r.block_size);
}

}  // namespace

// These names go into the JSON output as they stand, so changing one changes what its readers see.
const char *kind_name(FileKind kind) {
    switch (kind) {
    case KIND_RP4_RECORDS: return "rp4-records";
    case KIND_RP4_TRAILING: return "rp4-trailing";
    case KIND_GST: return "gst";
    case KIND_UNRECOGNISED: return "unrecognised";
    default: return "unreadable";
    }
}

// r must be fresh, as fields that a path does not reach keep their initial values and are printed
// that way. The path pointer is kept, not copied, so the string must outlive the report.
void examine(const char *path, FileReport &r) {
    r.path = path;
    ReadFileHandle file(path);
    if (!file.ok()) {
        say(r.message, sizeof r.message, "cannot open (error %lu)", (unsigned long)GetLastError());
        return;
    }
    HANDLE h = file.get();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        say(r.message, sizeof r.message, "cannot get its size (error %lu)", (unsigned long)GetLastError());
        return;
    }
    r.size = (uint64_t)size.QuadPart;

    // GST is tried only when RP4 answers 0; a read failure (-1) skips it. If both answer 0, the
    // message from classify_gst is the reason reported.
    int found = classify_rp4(h, r);
    if (found == 0) found = classify_gst(h, r);
    if (found < 0) {
        r.kind = KIND_UNREADABLE;
        unreadable(r, "cannot read its header");
        return;
    }
    if (found == 0) {
        r.kind = KIND_UNRECOGNISED;
        return;
    }

    // An end beyond the file size would wrap this unsigned difference. classify_gst rules that out
    // itself; for RP4 it rests on rp4_native_end.
    uint64_t behind = r.size - r.native_end;
    if (behind == 0) return;
    uint8_t magic[META_MAGIC_SIZE];
    // Fewer bytes than a magic cannot begin a block; they are counted as trailing data below, like
    // bytes that start with anything else.
    if (behind >= META_MAGIC_SIZE) {
        if (!seek(h, r.native_end) || !read_exact(h, magic, META_MAGIC_SIZE)) {
            unreadable(r, "cannot read behind the native end");
            return;
        }
        r.has_block = memcmp(magic, META_MAGIC, META_MAGIC_SIZE) == 0;
    }
    if (!r.has_block) {
        r.trailing = behind;
        return;
    }
    if (r.kind == KIND_GST)
        read_gst_block(h, r, behind);
    else
        read_rp4_block(h, r, behind, magic);
    // Damage met before the bytes were read, such as a size out of range, ends here: check_block
    // would have no block in memory to work on.
    if (r.kind == KIND_UNREADABLE || !r.block_read) return;
    check_block(r);
}

/* ------------------------------------------------------------------ */
/* Output. */

namespace {

void error_line(FILE *err, const char *path, const char *format, ...) {
    fprintf(err, "%s: %s: ", kProgram, path);
    va_list args;
    va_start(args, format);
    vfprintf(err, format, args);
    va_end(args);
    fputc('\n', err);
}

// Serves exit codes as well as column widths. For exit codes it relies on the higher number being
// the one to report, so renumbering them changes the result over several files.
int worse(int a, int b) { return a > b ? a : b; }

// Writes no line end, since the callers put their own text around it. Section and detail share one
// pair of brackets, which is left out when neither is known.
void print_damage(FILE *out, const Diagnosis &d) {
    fprintf(out, "damaged: %s", rule_words(d.rule));
    if (d.section != 0 && d.detail[0] != '\0')
        fprintf(out, " (section %u; %s)", d.section, d.detail);
    else if (d.section != 0)
        fprintf(out, " (section %u)", d.section);
    else if (d.detail[0] != '\0')
        fprintf(out, " (%s)", d.detail);
}

const char *crc_name(CrcState crc) {
    return crc == CRC_OK ? "ok" : crc == CRC_MISMATCH ? "mismatch" : "unknown";
}

void print_text(FILE *out, const FileReport &r) {
    if (r.kind == KIND_UNRECOGNISED) {
        fprintf(out, "%s: not recognised: %s (%" PRIu64 " bytes)\n", r.path, r.message, r.size);
        return;
    }
    fprintf(out, "%s: ", r.path);
    switch (r.kind) {
    case KIND_RP4_RECORDS: fprintf(out, "RP4, record layout, %u record(s)", r.records); break;
    case KIND_RP4_TRAILING:
        // Native content that ends right at the base size has nothing appended, so this is said in
        // words instead of a count.
        if (r.native_end == RP4_BASE_SIZE)
            fprintf(out, "RP4, trailing layout, no trailing block");
        else
            fprintf(out, "RP4, trailing layout, %u trailing record(s)", r.records);
        break;
    default: fprintf(out, "GST, %u record(s)", r.records); break;
    }
    fprintf(out, ", native size %u of %" PRIu64 " bytes\n", r.native_end, r.size);

    if (!r.has_block) {
        fprintf(out, "  no block\n");
    } else {
        fprintf(out, "  block at %u: ", r.native_end);
        // The size is still 0 when the header was cut short or its size was refused.
        if (r.block_size != 0)
            fprintf(out, "%u bytes, ", r.block_size);
        else
            fprintf(out, "size unknown, ");
        fprintf(out, "CRC %s, ", crc_name(r.crc));
        // The rule takes the place of the section count, but the list below still follows r.count:
        // a block damaged only by its GST word has its sections listed.
        if (r.damage.rule != RULE_NONE)
            print_damage(out, r.damage);
        else
            fprintf(out, "%u section(s)", r.count);
        fputc('\n', out);
        // A first pass finds the widest name and version so that the columns line up: with names
        // of 4 and 9 bytes, both are padded to 9.
        int name_width = 0, version_width = 0;
        for (uint32_t i = 0; i < r.count; ++i) {
            name_width = worse(name_width, (int)strlen(r.sections[i].name));
            version_width = worse(version_width, (int)strlen(r.sections[i].version));
        }
        for (uint32_t i = 0; i < r.count; ++i)
            fprintf(out, "    %-*s  version %-*s  format %u, %u bytes\n", name_width, r.sections[i].name,
                    version_width, r.sections[i].version, r.sections[i].format, r.sections[i].length);
    }
    if (r.trailing != 0)
        fprintf(out, "  trailing data: %" PRIu64 " bytes behind the %s, not a block\n", r.trailing,
                r.has_block ? "block" : "native end");
}

/* A JSON string; bytes that are not UTF-8 come out as \u00XX. */
void json_string(FILE *out, const char *s) {
    // Read as unsigned, because bytes from 0x80 up are negative where plain char is signed and
    // would fail the range tests.
    const unsigned char *p = (const unsigned char *)s;
    fputc('"', out);
    while (*p != 0) {
        unsigned c = *p;
        if (c == '"' || c == '\\') {
            fprintf(out, "\\%c", c);
            ++p;
            continue;
        }
        // JSON does not allow bare control characters below 0x20; 0x7F would be allowed but is
        // escaped along with them.
        if (c < 0x20 || c == 0x7F) {
            fprintf(out, "\\u%04x", c);
            ++p;
            continue;
        }
        if (c < 0x80) {
            fputc((int)c, out);
            ++p;
            continue;
        }
        /* Length and the range of the second byte of a well-formed sequence. */
        int n = 0;
        // The usual range, narrowed below where it would admit overlong forms (E0, F0), surrogates
        // (ED) or values above U+10FFFF (F4). First bytes that match no branch, such as C0 or F5,
        // leave n at 0 and are refused.
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c == 0xE0) n = 2, lo = 0xA0;
        else if (c == 0xED) n = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) n = 2;
        else if (c == 0xF0) n = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) n = 3;
        else if (c == 0xF4) n = 3, hi = 0x8F;
        // The closing NUL lies outside each of these ranges, so a sequence cut off by the end of
        // the string fails and nothing behind the NUL is read.
        bool ok = n > 0 && p[1] >= lo && p[1] <= hi;
        for (int i = 2; ok && i <= n; ++i) ok = p[i] >= 0x80 && p[i] <= 0xBF;
        if (!ok) {
            fprintf(out, "\\u%04x", c);
            ++p;
            continue;
        }
        fwrite(p, 1, (size_t)n + 1, out);
        p += n + 1;
    }
    fputc('"', out);
}

// Writes one object without a line end; run_report adds the brackets and commas of the array. A
// value that is not known becomes null instead of its key being dropped, so the keys of the object
// stay the same for each file.
void print_json(FILE *out, const FileReport &r) {
    bool known = r.recognised();
    fputs("{\"file\": ", out);
    json_string(out, r.path);
    fprintf(out, ", \"kind\": \"%s\", \"reason\": ", kind_name(r.kind));
    if (known)
        fputs("null", out);
    else
        json_string(out, r.message);
    fprintf(out, ", \"size\": %" PRIu64, r.size);
    if (known)
        fprintf(out, ", \"native_size\": %u, \"records\": %u", r.native_end, r.records);
    else
        fputs(", \"native_size\": null, \"records\": null", out);
    fputs(", \"block\": ", out);
    if (!r.has_block) {
        fputs("null", out);
    } else {
        fprintf(out, "{\"offset\": %u, \"size\": ", r.native_end);
        if (r.block_size != 0)
            fprintf(out, "%u", r.block_size);
        else
            fputs("null", out);
        fprintf(out, ", \"crc\": \"%s\"", crc_name(r.crc));
        if (r.crc != CRC_UNKNOWN)
            fprintf(out, ", \"crc_stored\": %u, \"crc_computed\": %u", r.crc_stored, r.crc_computed);
        else
            fputs(", \"crc_stored\": null, \"crc_computed\": null", out);
        fprintf(out, ", \"valid\": %s, \"damage\": ", r.damage.rule == RULE_NONE ? "true" : "false");
        if (r.damage.rule == RULE_NONE) {
            fputs("null", out);
        } else {
            fprintf(out, "{\"rule\": \"%s\", \"section\": ", rule_id(r.damage.rule));
            if (r.damage.section != 0)
                fprintf(out, "%u", r.damage.section);
            else
                fputs("null", out);
            fputs(", \"words\": ", out);
            json_string(out, rule_words(r.damage.rule));
            fputs(", \"detail\": ", out);
            if (r.damage.detail[0] != '\0')
                json_string(out, r.damage.detail);
            else
                fputs("null", out);
            fputc('}', out);
        }
        fputs(", \"sections\": [", out);
        for (uint32_t i = 0; i < r.count; ++i) {
            const parsed_section &s = r.sections[i];
            fputs(i ? ", {\"name\": " : "{\"name\": ", out);
            json_string(out, s.name);
            fputs(", \"version\": ", out);
            json_string(out, s.version);
            // The copy in r.bytes starts at the native end of the file, so the distance into it is
            // added to that: data 40 bytes into a block at 1000 has the file offset 1040.
            fprintf(out, ", \"format\": %u, \"length\": %u, \"offset\": %u}", s.format, s.length,
                    r.native_end + (uint32_t)(s.data - r.bytes));
        }
        fputs("]}", out);
    }
    fprintf(out, ", \"trailing_bytes\": %" PRIu64 "}", r.trailing);
}

bool is_terminal(FILE *f) {
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

// Shows on err which file is being worked on, and wipes that line again. It stays off unless err
// is a terminal, because a carriage return overwrites nothing in a log file.
class Progress {
public:
    Progress(FILE *err, int total) : err_(err), total_(total), on_(total >= kProgressFrom && is_terminal(err)) {}
    ~Progress() { clear(); }
    void at(int index, const char *path) {
        if (!on_) return;
        clear();
        // clear needs the number of characters written to blank out as many. The path is cut to 60
        // bytes to keep the line short: once it wraps, a carriage return no longer reaches its
        // start.
        shown_ = fprintf(err_, "[%d/%d] %.60s", index + 1, total_, path);
        fflush(err_);
    }
    void clear() {
        // 0 means that nothing is shown, a negative number that fprintf failed.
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

/* inspect and verify over every file. */
int run_report(char **files, int n, bool json, bool verify, FILE *out, FILE *err) {
    int code = EXIT_FINE;
    Progress progress(err, n);
    if (json) fputs("[\n", out);
    for (int i = 0; i < n; ++i) {
        progress.at(i, files[i]);
        // A new report for each turn carries nothing over, and its destructor frees the block
        // before the next file is read.
        FileReport r;
        examine(files[i], r);
        // Has to come before any result is printed, or the result would land on the progress line.
        progress.clear();
        if (json) {
            // Written before the kind is looked at, so an unreadable file gets its object too and
            // the commas, placed by index, stay right.
            print_json(out, r);
            fputs(i + 1 < n ? ",\n" : "\n", out);
        }
        if (r.kind == KIND_UNREADABLE) {
            error_line(err, r.path, "%s", r.message);
            code = worse(code, EXIT_IO);
            continue;
        }
        if (!verify) {
            if (!json) print_text(out, r);
            continue;
        }
        if (!r.recognised()) {
            error_line(err, r.path, "not recognised: %s", r.message);
            code = worse(code, EXIT_UNRECOGNISED);
            continue;
        }
        if (r.damaged()) code = worse(code, EXIT_DAMAGED);
        if (json) continue;
        fprintf(out, "%s: ", r.path);
        if (!r.has_block)
            fputs("ok, no block", out);
        else if (r.damaged())
            print_damage(out, r.damage);
        else
            fprintf(out, "ok, block of %u bytes with %u section(s)", r.block_size, r.count);
        fputc('\n', out);
    }
    if (json) fputs("]\n", out);
    fflush(out);
    return code;
}

/* Examines the file and reports to err why it cannot be used, if it
   cannot: 0 when it can. */
int usable(const FileReport &r, FILE *err) {
    if (r.kind == KIND_UNREADABLE) {
        error_line(err, r.path, "%s", r.message);
        return EXIT_IO;
    }
    if (!r.recognised()) {
        error_line(err, r.path, "not recognised: %s", r.message);
        return EXIT_UNRECOGNISED;
    }
    return EXIT_FINE;
}

int run_extract(const char *path, const char *name, const char *output, FILE *out, FILE *err) {
    FileReport r;
    examine(path, r);
    // EXIT_FINE is 0, so this returns only on a failure, which usable has already reported.
    if (int code = usable(r, err)) return code;
    if (!r.has_block) {
        error_line(err, path, "no block");
        return EXIT_MISSING;
    }
    // Tests the count, not damaged(): a block whose only damage is the GST word has been parsed,
    // and its sections can still be extracted.
    if (r.count == 0) {
        fprintf(err, "%s: %s: ", kProgram, path);
        print_damage(err, r.damage);
        fputc('\n', err);
        return EXIT_DAMAGED;
    }
    const parsed_section *found = nullptr;
    // The loop runs on after a match, so of equal names the last one is taken.
    for (uint32_t i = 0; i < r.count; ++i)
        if (strcmp(r.sections[i].name, name) == 0) found = &r.sections[i];
    if (found == nullptr) {
        error_line(err, path, "no section named \"%s\"", name);
        return EXIT_MISSING;
    }
    if (output == nullptr) {
#ifdef _WIN32
        // In text mode Windows would put a carriage return before each 0x0A byte of the data.
        if (out == stdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
        // The flush is checked as well, because a full disk may show only when the buffer is
        // written out.
        if (fwrite(found->data, 1, found->length, out) != found->length || fflush(out) != 0) {
            error_line(err, path, "cannot write the section to standard output");
            return EXIT_IO;
        }
        return EXIT_FINE;
    }
    OutFile file;
    if (!file.open(output, nullptr) || !file.write(found->data, found->length) || !file.commit()) {
        error_line(err, output, "%s", file.error());
        return EXIT_IO;
    }
    return EXIT_FINE;
}

// The magic is enough for a block to be cut off; its damage does not matter. Everything behind the
// native end goes, including bytes that trail the block.
int run_strip(const char *path, const char *output, FILE *out, FILE *err) {
    FileReport r;
    examine(path, r);
    if (int code = usable(r, err)) return code;
    const char *target = output ? output : path;
    uint64_t behind = r.size - r.native_end;
    // In place there is nothing to do. With an output the copy is made all the same, so that the
    // output exists afterwards.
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

    ReadFileHandle source(path);
    if (!source.ok()) {
        error_line(err, path, "cannot open (error %lu)", (unsigned long)GetLastError());
        return EXIT_IO;
    }
    OutFile file;
    if (!file.open(target, path)) {
        error_line(err, target, "%s", file.error());
        return EXIT_IO;
    }
    // Static keeps 64 KiB off the stack, but means that two threads must not run this function at
    // once.
    static uint8_t chunk[kCopyChunk];
    if (!seek(source.get(), 0)) {
        error_line(err, path, "cannot read");
        return EXIT_IO;
    }
    // Copies in chunks up to the native end and no further: 150000 bytes go as 65536, 65536 and
    // 18928.
    for (uint32_t done = 0; done < r.native_end;) {
        uint32_t n = r.native_end - done < kCopyChunk ? r.native_end - done : kCopyChunk;
        if (!read_exact(source.get(), chunk, n)) {
            error_line(err, path, "cannot read at offset %u", done);
            return EXIT_IO;
        }
        if (!file.write(chunk, n)) {
            error_line(err, target, "%s", file.error());
            return EXIT_IO;
        }
        done += n;
    }
    // In place, source and target are the same file, and on Windows a handle opened without delete
    // sharing would stop the rename over it.
    source.close();
    if (!file.commit()) {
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

// Options and exit codes are spelled out by hand here, so a change to inspect_main or to the EXIT_
// constants needs one here too.
const char kUsage[] =
    "usage: trailmark-inspect [--json] FILE...\n"
    "       trailmark-inspect verify [--json] FILE...\n"
    "       trailmark-inspect extract FILE NAME [-o OUT]\n"
    "       trailmark-inspect strip FILE [-o OUT]\n"
    "\n"
    "Tells what an RP4 or GST file holds behind its native content: its kind,\n"
    "its native size, and the trailmark metadata block (size, CRC state, the\n"
    "name, version, format and length of every section), or why the block is\n"
    "damaged: the first check it fails.\n"
    "\n"
    "  --json    one JSON object per file, in a JSON array\n"
    "  verify    one line per file; the exit code tells whether every block is sound\n"
    "  extract   writes the data of section NAME to OUT (standard output without -o)\n"
    "  strip     cuts the block off, leaving exactly the native content; writes a\n"
    "            temporary file beside the target and renames it over the target\n"
    "            (FILE itself without -o); refuses files whose native end is unknown\n"
    "            or whose bytes behind it are not a block\n"
    "  --        ends the options (for a file named like a command)\n"
    "\n"
    "Exit codes (the highest that applies to any file):\n"
    "  0  done; every block checked is sound or absent\n"
    "  1  a block is damaged (verify, extract)\n"
    "  2  bad command line\n"
    "  3  not an RP4 or GST file; strip: what follows the native end is not a block\n"
    "  4  a file could not be opened, read or written\n"
    "  5  extract: the file has no block, or no section of that name\n";

int usage_error(FILE *err, const char *what) {
    fprintf(err, "%s: %s (try --help)\n", kProgram, what);
    return EXIT_USAGE;
}

}  // namespace

int inspect_main(int argc, char **argv, FILE *out, FILE *err) {
    enum { INSPECT, VERIFY, EXTRACT, STRIP } command = INSPECT;
    bool json = false, options_done = false, command_seen = false;
    const char *output = nullptr;
    std::vector<char *> args; /* the arguments that are not options, in order */

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // A lone - is not an option; it is taken as a file name.
        if (!options_done && a[0] == '-' && a[1] != '\0') {
            if (strcmp(a, "--") == 0) {
                // From here on no word is an option or a command: "-- verify" inspects a file
                // named verify. A command given earlier still stands.
                options_done = true;
            } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
                fputs(kUsage, out);
                return EXIT_FINE;
            } else if (strcmp(a, "--json") == 0) {
                json = true;
            } else if (strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0) {
                if (i + 1 >= argc) return usage_error(err, "-o needs a file name");
                // Takes the next argument even if it starts with -. When -o is repeated, the last
                // one counts.
                output = argv[++i];
            } else {
                char what[96];
                // At most 15 + 60 characters and the NUL, 76 of the 96 bytes.
                snprintf(what, sizeof what, "unknown option %.60s", a);
                return usage_error(err, what);
            }
            continue;
        }
        // Only the first argument that is not an option can be a command: in "--json verify a" it
        // is one, in "a verify" it is a second file.
        if (!command_seen && !options_done) {
            command_seen = true;
            if (strcmp(a, "verify") == 0) { command = VERIFY; continue; }
            if (strcmp(a, "extract") == 0) { command = EXTRACT; continue; }
            if (strcmp(a, "strip") == 0) { command = STRIP; continue; }
        }
        command_seen = true;
        args.push_back(argv[i]);
    }

    int n = (int)args.size();
    // Options may stand before or after the command word, so whether they fit the command can be
    // checked only now.
    switch (command) {
    case INSPECT:
    case VERIFY:
        if (output != nullptr) return usage_error(err, "-o goes with extract and strip only");
        if (n == 0) return usage_error(err, "no file given");
        return run_report(args.data(), n, json, command == VERIFY, out, err);
    case EXTRACT:
        if (json) return usage_error(err, "--json goes with inspecting and verify only");
        if (n != 2) return usage_error(err, "extract takes a file and a section name");
        return run_extract(args[0], args[1], output, out, err);
    case STRIP:
        if (json) return usage_error(err, "--json goes with inspecting and verify only");
        if (n != 1) return usage_error(err, "strip takes one file");
        return run_strip(args[0], output, out, err);
    }
    return EXIT_USAGE;
}
