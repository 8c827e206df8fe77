/* trailmark-host's own cost on three plugin sets, run as an author runs it
   (trailmark-host.exe of the win32 build under Wine, default options):
   the example plugin (two small sections), one plugin with the largest
   section of each kind (tests/kit/full.c, KIT_FULL_ONE), and eight plugins
   that fill both registries (full.c, eight builds). Each row reports the
   default run's time inside trailmark-host (the iteration time), its
   long-play and reader-fuzz and their ratio, and how long-play divides:
   the same 100 rounds of the game's save path without the kit
   (kit_bare_play), trailmark's bit-by-bit CRC within it, and the rest,
   which is the kit's own work.

   Needs the win32 build (default build/win32 beside the sources, or
   TRAILMARK_WIN32_BUILD) and Wine (tools/wine/run.sh). One iteration a row
   by default: each run takes seconds. */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string win32_build() {
    const char *given = std::getenv("TRAILMARK_WIN32_BUILD");
    return given != nullptr && *given ? given : TRAILMARK_SOURCE_DIR "/build/win32";
}

std::string windows_path(const std::string &path) { return "Z:" + path; }

/* The plugins of a set, as Windows paths. */
std::vector<std::string> plugins_of(const std::string &set) {
    std::string b = win32_build();
    if (set == "example") return {windows_path(b + "/examples/example_sections.dll")};
    if (set == "one_section") return {windows_path(b + "/tests/kit/kit_full_one.dll")};
    std::vector<std::string> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(windows_path(b + "/tests/kit/kit_full_" + std::to_string(i) + ".dll"));
    return eight;
}

/* A program of the win32 build under Wine; its stdout, or "" on failure. */
std::string run_wine(const std::string &program, const std::vector<std::string> &args, int *status) {
    std::string command = "WINE_TIMEOUT=900 '" TRAILMARK_SOURCE_DIR "/tools/wine/run.sh' '" + program + "'";
    for (const std::string &a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    std::string out;
    if (p == nullptr) return out;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
    *status = pclose(p);
    return out;
}

/* The number after `"seconds": ` that follows `after` in the report. */
double seconds_after(const std::string &json, const std::string &after) {
    size_t at = json.find(after);
    if (at == std::string::npos) return -1;
    at = json.find("\"seconds\": ", at);
    return at == std::string::npos ? -1 : std::atof(json.c_str() + at + 11);
}

/* A field "name value" of kit_bare_play's line. */
double field(const std::string &line, const std::string &name) {
    size_t at = line.find(name + " ");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + name.size() + 1);
}

void BM_KitDefaultRun(benchmark::State &state, const std::string &set) {
    std::string host = win32_build() + "/programs/kit/trailmark-host.exe";
    std::string bare = win32_build() + "/tests/kit/kit_bare_play.exe";
    std::vector<std::string> plugins = plugins_of(set);
    char folder[] = "/tmp/kit-bench-XXXXXX";
    if (access(host.c_str(), X_OK) != 0 || access(bare.c_str(), R_OK) != 0 || mkdtemp(folder) == nullptr) {
        state.SkipWithError("no win32 build with trailmark-host.exe and kit_bare_play.exe (TRAILMARK_WIN32_BUILD)");
        return;
    }
    double long_play = 0, fuzz = 0, game = 0, crc = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {"--json", "--plugin-dir", windows_path(win32_build())};
        args.insert(args.end(), plugins.begin(), plugins.end());
        int status = -1;
        std::string report = run_wine(host, args, &status);
        double run = seconds_after(report, "{\"passed\": ");
        long_play = seconds_after(report, "{\"name\": \"long-play\"");
        fuzz = seconds_after(report, "{\"name\": \"reader-fuzz\"");
        if (status != 0 || run < 0 || long_play < 0 || fuzz < 0) {
            state.SkipWithError("the default run did not pass");
            break;
        }
        state.SetIterationTime(run);
        args = {windows_path(win32_build()), windows_path(folder), "100"};
        args.insert(args.end(), plugins.begin(), plugins.end());
        std::string line = run_wine(bare, args, &status);
        game = field(line, "seconds");
        crc = field(line, "crc_seconds");
        if (status != 0 || game < 0 || crc < 0) {
            state.SkipWithError("kit_bare_play failed");
            break;
        }
    }
    rmdir(folder);
    state.counters["long_play_s"] = long_play;
    state.counters["reader_fuzz_s"] = fuzz;
    state.counters["fuzz_per_long_play"] = long_play > 0 ? fuzz / long_play : 0;
    state.counters["game_path_s"] = game;       /* long-play's 100 rounds without the kit */
    state.counters["trailmark_crc_s"] = crc;    /* of which trailmark's CRC */
    state.counters["kit_own_s"] = long_play - game;
    state.counters["kit_own_per_crc"] = crc > 0 ? (long_play - game) / crc : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_KitDefaultRun, example, std::string("example"))->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_KitDefaultRun, one_section, std::string("one_section"))
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_KitDefaultRun, eight_plugins, std::string("eight_plugins"))
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
