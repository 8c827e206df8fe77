/*
 * Runs half of an upgrade scenario in a second process of the same executable and brings back what
 * was seen there. The parent, run_upgrade_half, builds a quoted command line, waits for the child
 * and adds the child's result file to its own Scenario. The child, upgrade_half_main, starts the
 * game with the given plugins, restores the upgrade files and writes that result file.
 * write_result and read_result must agree on tags, field order and escaping, and the T record at
 * the end tells the parent that the file is complete.
 */
#include "tools/kit/upgrade_process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "simgame/pe_file.h"
#include "tools/kit/files.h"
#include "tools/kit/host_check.h"
#include "tools/kit/scenarios.h"
#include "tools/kit/start_game.h"
#include "tools/kit/watch.h"

namespace {

const char RESULT_FILE[] = "upgrade-half.txt";

/* One argument as the C runtime splits a command line. */
std::string quoted(const std::string &arg) {
    std::string out = "\"";
    // Backslashes are held back until the next character is known, since the runtime treats them
    // specially only in front of a double quote.
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // In front of a quote the run is doubled and one more backslash escapes the quote itself,
        // so one backslash and a quote become three backslashes and a quote. Before other
        // characters the run keeps its length.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    // A run at the end is doubled too, or it would escape the closing quote: a folder that ends in
    // one backslash is written with two.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escaped. A character after a backslash stands for itself unless it is t, n or r, which is
// how a doubled backslash becomes one; a lone backslash at the very end is kept.
std::string unescaped(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits at raw tabs first and unescapes each piece afterwards, so an escaped tab stays inside its
// field. Even an empty line gives one field, which lets read_result look at v[0] unchecked.
std::vector<std::string> fields_of(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char pair[3];
    for (uint8_t b : bytes) std::snprintf(pair, sizeof pair, "%02x", b), out += pair;
    return out;
}

// Takes two digits at a time, so 0aff gives 10 and 255; an odd last digit is dropped.
std::vector<uint8_t> unhex(const std::string &text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back((uint8_t)std::strtoul(text.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

bool write_result(const std::string &path, const Scenario &s, int32_t told) {
    // Binary mode keeps each line end a single newline, the only separator read_result looks for.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    for (const std::string &line : s.log) std::fprintf(f, "L\t%s\n", escaped(line).c_str());
    for (const std::string &why : s.failures) std::fprintf(f, "F\t%s\n", escaped(why).c_str());
    // phase goes out unescaped, unlike kind, section and version, so it must hold no tab, line end
    // or backslash.
    for (const Delivery &d : s.deliveries)
        std::fprintf(f, "D\t%s\t%s\t%s\t%d\t%d\t%s\t%lu\t%lu\t%s\t%d\t%d\n", escaped(d.kind).c_str(),
                     escaped(d.section).c_str(), d.phase.c_str(), d.status, d.has_view ? 1 : 0,
                     escaped(d.version).c_str(), (unsigned long)d.format, (unsigned long)d.length, hex(d.head).c_str(),
                     d.has_returned ? 1 : 0, d.returned);
    std::fprintf(f, "T\t%ld\n", (long)told);
    // fclose writes out what is still buffered, so its result decides too whether the file counts
    // as written.
    return std::fclose(f) == 0;
}

// Appends to s while reading, so the records ahead of a cut stay in s even when the result is
// false. told is set only by a T record, and text after the last newline is ignored.
bool read_result(const std::string &path, Scenario &s, int32_t *told) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string line;
    bool complete = false;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        std::vector<std::string> v = fields_of(line);
        line.clear();
        if (v[0] == "L" && v.size() == 2) s.log.push_back(v[1]);
        // Pushed directly, not through fail, which would log the failure a second time: the
        // child's own log lines arrive as L records.
        if (v[0] == "F" && v.size() == 2) s.failures.push_back(v[1]);
        if (v[0] == "T" && v.size() == 2) *told = (int32_t)std::strtol(v[1].c_str(), nullptr, 10), complete = true;
        // The tag and eleven values, in the order write_result prints them; a new field changes
        // this count and both functions.
        if (v[0] == "D" && v.size() == 12) {
            Delivery d;
            d.kind = v[1], d.section = v[2], d.phase = v[3];
            d.status = std::atoi(v[4].c_str());
            d.has_view = v[5] == "1";
            d.version = v[6];
            d.format = (uint32_t)std::strtoul(v[7].c_str(), nullptr, 10);
            d.length = (uint32_t)std::strtoul(v[8].c_str(), nullptr, 10);
            d.head = unhex(v[9]);
            d.has_returned = v[10] == "1";
            d.returned = std::atoi(v[11].c_str());
            s.deliveries.push_back(d);
        }
    }
    std::fclose(f);
    return complete;
}

}  // namespace

size_t newer_build_slot(const std::vector<std::string> &plugins, const std::string &newer) {
    std::string id = pe_manifest_id(newer);
    // Without this test a newer build with no id would match the first plugin that has none
    // either.
    if (!id.empty())
        for (size_t i = 0; i < plugins.size(); ++i)
            if (pe_manifest_id(plugins[i]) == id) return i;
    return plugins.size() - 1;
}

bool run_upgrade_half(const std::string &trailmark_dir, const std::string &folder,
                      const std::vector<std::string> &plugins, Scenario &s, int32_t *told) {
    std::string result = file_in(folder, RESULT_FILE);
    // A result left by an earlier run must not be taken for this child's if the child dies before
    // writing.
    DeleteFileA(result.c_str());
    std::string command = quoted(exe_path()) + " --upgrade-half " + quoted(result) + " --dir " + quoted(folder);
    if (!trailmark_dir.empty()) command += " --plugin-dir " + quoted(trailmark_dir);
    command += " --";
    for (const std::string &plugin : plugins) command += " " + quoted(plugin);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes the command line as a writable, null-terminated buffer, hence the copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        char why[96];
        std::snprintf(why, sizeof why, "cannot start the fresh process (error %lu)", (unsigned long)GetLastError());
        fail(s, why);
        return false;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be fetched does not pass for success.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Read before the status is judged, so the records of a child that failed still reach the
    // scenario.
    bool read = read_result(result, s, told);
    DeleteFileA(result.c_str());
    if (status != 0 || !read) {
        char why[96];
        std::snprintf(why, sizeof why, "the fresh process exited with status %lu", (unsigned long)status);
        fail(s, why);
        return false;
    }
    return true;
}

int upgrade_half_main(const Options &o, const std::string &trailmark_dir) {
    RunRecord record;
    int status = start_game(trailmark_dir, o.plugins, &record);
    // No result file is written here; the parent sees the nonzero status and reports that.
    if (status != 0) return status;
    Scenario s;
    s.name = "upgrade";
    s.log = record.startup_log;
    for (const Registration &g : record.registrations)
        s.log.push_back("trailmark-host: " + g.kind + " section \"" + g.section + "\" " +
                        (g.registered ? "registered" : "refused: " + g.reason));
    for (const std::string &why : record.startup_failures) fail(s, why);
    // Start-up output was copied into s above; from here events go to s directly. The watcher must
    // let go of s before this function returns, since s is a local.
    watch_scenario(&s);
    host_check_find(o.plugins);
    int32_t told = restore_upgrade_files(o.dir, s);
    watch_scenario(nullptr);
    return write_result(o.upgrade_half, s, told) ? 0 : 1;
}
