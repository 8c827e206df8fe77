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

/* Reads what the pipe holds now; false once the worker's end is closed. */
bool read_available(HANDLE pipe, std::string *pending) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    while (available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) || got == 0)
            return false;
        pending->append(buffer, got);
        available -= got;
    }
    return true;
}

}  // namespace

WorkerEnd run_worker(const std::vector<std::string> &args, const std::string &output_stem, int timeout_seconds,
                     RecordSink &sink) {
    WorkerEnd end;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) {
        end.error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        return end;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    /* A new file, never one already there: a link planted under this name
       is not followed, and its target is neither written nor deleted. */
    std::string output_file;
    HANDLE output = INVALID_HANDLE_VALUE;
    for (int n = 1; n < 100 && output == INVALID_HANDLE_VALUE; ++n) {
        output_file = output_stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".txt";
        output = CreateFileA(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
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
    CloseHandle(write_end); /* the pipe ends when the worker does */
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    HANDLE printed = CreateFileA(output_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!end.started) {
        CloseHandle(read_end);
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
        bool open = read_available(read_end, &pending);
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
        if (WaitForSingleObject(process.hProcess, open ? 20 : 200) == WAIT_OBJECT_0) {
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
    end.output = more_output(printed, &consumed, ~0ull);
    if (printed != INVALID_HANDLE_VALUE) CloseHandle(printed);
    if (output != INVALID_HANDLE_VALUE) DeleteFileA(output_file.c_str());
    return end;
}
