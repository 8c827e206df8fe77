#include "programs/kit/workers/worker_stream.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "programs/kit/workers/line_fields.h"

namespace {

HANDLE records = INVALID_HANDLE_VALUE; /* the file the parent reads */
RunRecord *record;
Scenario *step;
/* How much of the record and the step has been sent. */
size_t sent_startup_log, sent_startup_failures, sent_registrations;
size_t sent_log, sent_failures, sent_deliveries, sent_writes, sent_warnings;

/* While batching, records wait in `batch` and go in one write, one
   before each callback: a long play sends thousands. */
bool batching;
std::string batch;

void send(const std::string &line) {
    if (records == INVALID_HANDLE_VALUE) return;
    if (batching) {
        batch += line;
        return;
    }
    DWORD written = 0;
    WriteFile(records, line.data(), (DWORD)line.size(), &written, nullptr);
}

std::string number(unsigned long n) { return std::to_string(n); }

void flush_log(const std::vector<std::string> &lines, size_t *sent, const char *tag) {
    for (; *sent < lines.size(); ++*sent) stream_fields({tag, lines[*sent]});
}

}  // namespace

void stream_open(uintptr_t announced) {
    /* The file leaves the value the command line announces, and an event,
       which no WriteFile takes, stands there instead: a plugin that writes
       to a stale or guessed handle cannot put records into the file. Not
       inherited: a process a plugin starts has no business with it. The
       copy is made before the value is freed, which it could take again. */
    HANDLE moved = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), (HANDLE)announced, GetCurrentProcess(), &moved, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    CloseHandle((HANDLE)announced);
    records = moved;
    HANDLE others[16];
    int tried = 0;
    for (; tried < 16; ++tried) {
        others[tried] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (others[tried] == nullptr || others[tried] == (HANDLE)announced) break;
    }
    for (int i = 0; i < tried; ++i) CloseHandle(others[i]);
}

void stream_fields(const std::vector<std::string> &fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + escaped(fields[i]);
    send(line + "\n");
}

/* The records so far and the callback that runs next, in one write before
   that callback runs. */
void stream_running(const std::string &what) {
    batching = true;
    stream_flush();
    stream_fields({"R", what});
    batching = false;
    send(batch);
    batch.clear();
}

void stream_follow(RunRecord *run, Scenario *now) {
    stream_flush();
    record = run;
    step = now;
    sent_log = sent_failures = sent_deliveries = sent_writes = sent_warnings = 0;
}

void stream_flush() {
    if (records == INVALID_HANDLE_VALUE || record == nullptr) return;
    for (; sent_registrations < record->registrations.size(); ++sent_registrations) {
        const Registration &g = record->registrations[sent_registrations];
        stream_fields({"G", g.kind, g.section, g.registered ? "1" : "0", g.reason, number(g.code)});
    }
    if (step == nullptr) {
        flush_log(record->startup_log, &sent_startup_log, "L");
        flush_log(record->startup_failures, &sent_startup_failures, "F");
        return;
    }
    flush_log(step->log, &sent_log, "L");
    flush_log(step->failures, &sent_failures, "F");
    flush_log(step->warnings, &sent_warnings, "N");
    for (; sent_deliveries < step->deliveries.size(); ++sent_deliveries) {
        const Delivery &d = step->deliveries[sent_deliveries];
        stream_fields({"D", d.kind, d.section, d.phase, std::to_string(d.status), d.has_view ? "1" : "0", d.version,
                       number(d.format), number(d.length), hex(d.head), d.has_returned ? "1" : "0",
                       std::to_string(d.returned), std::to_string(d.microseconds)});
    }
    for (; sent_writes < step->writes.size(); ++sent_writes) {
        const WriterCall &w = step->writes[sent_writes];
        stream_fields({"W", w.kind, w.section, number(w.capacity), number(w.written), std::to_string(w.microseconds),
                       w.first_in_save ? "1" : "0"});
    }
}

/* Runs in the exception filter: fixed buffers and kernel calls only. */
void stream_crash(uint32_t code, uint32_t address, const char *module, uint32_t offset, const char *import,
                  const char *caller, const char *fence) {
    static char line[800];
    size_t n = 0;
    auto put = [&](const char *text) {
        while (*text && n < sizeof line - 2) line[n++] = *text++;
    };
    auto put_hex = [&](uint32_t value) {
        char digits[12] = "0x";
        for (int i = 0; i < 8; ++i) digits[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 15];
        digits[10] = 0;
        put(digits);
    };
    put("C\t");
    put_hex(code);
    put("\t");
    put_hex(address);
    put("\t");
    auto put_name = [&](const char *text, size_t room) { /* a tab or line end would break the record */
        for (const char *c = text; *c && n < sizeof line - room; ++c)
            line[n++] = *c == '\t' || *c == '\n' || *c == '\r' ? ' ' : *c == '\\' ? '/' : *c;
    };
    put_name(module, 540);
    put("\t");
    put_hex(offset);
    put("\t");
    put_name(import, 542);
    put("\t");
    put_name(caller, 402);
    put("\t");
    put_name(fence, 2);
    line[n++] = '\n';
    DWORD written = 0;
    if (records != INVALID_HANDLE_VALUE) WriteFile(records, line, (DWORD)n, &written, nullptr);
}
