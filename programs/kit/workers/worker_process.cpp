#include "programs/kit/workers/worker_process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "programs/kit/report/files.h"
#include "programs/kit/workers/line_fields.h"
#include "programs/kit/workers/parent_watchdog.h"

namespace {

/* One argument as the C runtime splits a command line. */
std::string quoted(const std::string &arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

/* What the worker printed since the last call, up to the offset in its
   output file that a step's start or end record gives (its stdout and
   stderr are unbuffered), so that it goes with the step that printed it.
   Only the first MiB is kept in memory; the report keeps less. */
std::string more_output(HANDLE output, unsigned long long *consumed, unsigned long long until) {
    const size_t MOST = 1 << 20;
    std::string text;
    unsigned long long skipped = 0;
    char buffer[4096];
    DWORD got = 0;
    while (output != INVALID_HANDLE_VALUE && *consumed < until &&
           ReadFile(output, buffer, (DWORD)(until - *consumed < sizeof buffer ? until - *consumed : sizeof buffer), &got,
                    nullptr) &&
           got > 0) {
        if (text.size() < MOST)
            text.append(buffer, got);
        else
            skipped += got;
        *consumed += got;
    }
    if (skipped > 0) text += "\n... (" + std::to_string(skipped) + " more bytes printed, cut)\n";
    return text;
}

/* Reads what the worker has added to its records file since the last
   read; a line it is still writing stays in pending until it is whole. */
void read_available(HANDLE records, std::string *pending) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(records, buffer, sizeof buffer, &got, nullptr) && got > 0) pending->append(buffer, got);
}

/* A file made anew beside the output, never one already there. */
HANDLE new_file(const std::string &stem, SECURITY_ATTRIBUTES *inherit, std::string *name) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int n = 1; n < 100 && file == INVALID_HANDLE_VALUE; ++n) {
        *name = stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".txt";
        file = CreateFileA(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, inherit,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return file;
}

}  // namespace

WorkerEnd run_worker(const std::vector<std::string> &args, const std::string &output_stem, int timeout_seconds,
                     RecordSink &sink) {
    WorkerEnd end;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    /* The records go to a file, not a pipe: under Wine every pipe write is
       a call into its server, and a long play with full registries sends
       some 16,000 batches (one before each callback); a file write is
       not. New files, never ones already there: a link planted under such
       a name is not followed, and its target is neither written nor
       deleted. */
    std::string records_file, output_file;
    HANDLE write_end = new_file(output_stem + "-records", &inherit, &records_file);
    HANDLE read_end = write_end == INVALID_HANDLE_VALUE
                          ? INVALID_HANDLE_VALUE
                          : CreateFileA(records_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        end.error = "cannot make the file of a worker's records (error " + std::to_string(GetLastError()) + ")";
        if (write_end != INVALID_HANDLE_VALUE) CloseHandle(write_end), DeleteFileA(records_file.c_str());
        return end;
    }
    HANDLE output = new_file(output_stem, &inherit, &output_file);
    std::string command = quoted(exe_path());
    for (const std::string &arg : args) command += " " + quoted(arg);
    /* Before the plugins, which follow "--". */
    size_t plugins = command.find(" \"--\"");
    command.insert(plugins == std::string::npos ? command.size() : plugins,
                   " --worker " + std::to_string((unsigned long)(uintptr_t)write_end));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    watchdog_at("while starting a worker process");
    end.started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (!end.started) end.error = "cannot start a worker (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(write_end); /* the worker's copy is the only one */
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    HANDLE printed = CreateFileA(output_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!end.started) {
        CloseHandle(read_end);
        DeleteFileA(records_file.c_str());
        if (printed != INVALID_HANDLE_VALUE) CloseHandle(printed);
        return end;
    }

    ULONGLONG limit = (ULONGLONG)timeout_seconds * 1000;
    watchdog_at("while reading a worker's records");
    watchdog_worker(process.hProcess);
    ULONGLONG since = GetTickCount64();
    std::string pending;
    unsigned long long consumed = 0; /* of the output file */
    bool running = true;
    for (;;) {
        read_available(read_end, &pending);
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::vector<std::string> fields = fields_of(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            if ((fields[0] == "S" || fields[0] == "E") && fields.size() == 4) { /* what was printed before goes before */
                std::string text = more_output(printed, &consumed, std::strtoull(fields[2].c_str(), nullptr, 10));
                watchdog_lock();
                if (!text.empty()) sink.record({"O", text});
                watchdog_unlock();
            }
            /* The limit is a callback's, not a step's: it runs again from
               each step's start and from each change of the running
               callback, so a sound step may take as long as its work does
               while one call that never returns is ended after --timeout. */
            if (fields[0] == "S" || fields[0] == "R") since = GetTickCount64();
            if (fields[0] == "C") since = GetTickCount64(), limit = 5000; /* it ends itself at once */
            watchdog_lock();
            sink.record(fields);
            watchdog_unlock();
        }
        watchdog_beat();
        if (!running) break;
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            running = false; /* one more read: what it wrote last */
            continue;
        }
        if (GetTickCount64() - since > limit) {
            end.timed_out = true;
            watchdog_at("while ending a worker that ran past --timeout");
            TerminateProcess(process.hProcess, 1);
            /* Bounded: whatever keeps the worker from ending, the verdict comes. */
            WaitForSingleObject(process.hProcess, 10000);
            running = false;
        }
    }
    watchdog_at("while reading a worker's output");
    watchdog_worker(nullptr);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    end.exit_status = status;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(read_end);
    DeleteFileA(records_file.c_str());
    end.output = more_output(printed, &consumed, ~0ull);
    if (printed != INVALID_HANDLE_VALUE) CloseHandle(printed);
    if (output != INVALID_HANDLE_VALUE) DeleteFileA(output_file.c_str());
    return end;
}
