#!/usr/bin/env bash
# Line and branch coverage of the 32-bit tests: builds them with gcov in a
# folder of their own (Debug, no sanitizers), runs them under qemu-i386 and
# prints, per folder, the lines and branches of the plugin (host/ engine/
# patches/ sections/ rp4/ gst/) and of the tool (programs/inspect/), then every
# plugin line and branch that no test takes, as file:line. The hook thunks
# (patches/thunks.S) are assembly and not measured.
#
#   tools/coverage.sh [BUILD_DIR]      (default build/coverage)
#
# Installs what it needs through tools/install-deps.sh coverage. Exit status
# 1 when a test fails (the figures are printed all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build/coverage}
case $build in /*) ;; *) build=$root/$build ;; esac
tools/install-deps.sh coverage

if [ ! -f "$build/CMakeCache.txt" ]; then
    # Read once, at the first configure, beside the toolchain's -m32.
    CFLAGS=--coverage CXXFLAGS=--coverage LDFLAGS=--coverage \
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux32.cmake" \
        -DCMAKE_BUILD_TYPE=Debug -DTRAILMARK_SANITIZE=OFF -DTRAILMARK_TEST_TIMEOUT=1800 >/dev/null
fi
cmake --build "$build" -j2

# Counts from earlier runs would add up.
find "$build" -name '*.gcda' -delete
status=0
# Without sanitizers and optimisation, inspect_recovery_test alone takes
# about 4 minutes under qemu.
ctest --test-dir "$build" -j2 --output-on-failure >"$build/ctest.log" 2>&1 || status=1
tail -n 3 "$build/ctest.log"
[ $status -eq 0 ] || echo "coverage: some tests failed (see $build/ctest.log)"

# CMake's compiler checks leave notes of their own that gcov cannot place.
find "$build/CMakeFiles" -path '*CompilerId*' -name '*.gcno' -delete
gcovr --root "$root" --object-directory "$build" --exclude-throw-branches --exclude-unreachable-branches \
    --filter 'host/' --filter 'engine/' --filter 'patches/' --filter 'sections/' --filter 'rp4/' \
    --filter 'gst/' --filter 'programs/inspect/' --json "$build/coverage.json" "$build"

python3 - "$build/coverage.json" <<'EOF'
import json, sys
PLUGIN = ["host/", "engine/", "patches/", "sections/", "rp4/", "gst/"]
TOOL = "programs/inspect/"
files = json.load(open(sys.argv[1]))["files"]
totals, untaken_lines, untaken_branches = {}, [], []
for f in sorted(files, key=lambda f: f["file"]):
    name = f["file"]
    folder = next((p for p in PLUGIN + [TOOL] if name.startswith(p)), None)
    if folder is None:
        continue
    t = totals.setdefault(folder, [0, 0, 0, 0])
    for line in f["lines"]:
        if line.get("gcovr/noncode"):
            continue
        t[0] += line["count"] > 0
        t[1] += 1
        taken = sum(b["count"] > 0 for b in line["branches"])
        t[2] += taken
        t[3] += len(line["branches"])
        if folder == TOOL:
            continue
        if line["count"] == 0:
            untaken_lines.append("%s:%d" % (name, line["line_number"]))
        elif taken < len(line["branches"]):
            untaken_branches.append("%s:%d  %d of %d branches taken" %
                                    (name, line["line_number"], taken, len(line["branches"])))

def row(label, t):
    pct = lambda a, b: "%5.1f%%" % (100.0 * a / b) if b else "    -"
    print("  %-15s %5d/%-5d %s   %5d/%-5d %s" % (label, t[0], t[1], pct(t[0], t[1]), t[2], t[3], pct(t[2], t[3])))

print("\ncoverage of the linux32 tests (patches/thunks.S not measured)")
print("  %-15s %-19s %s" % ("folder", "lines", "branches"))
plugin = [0, 0, 0, 0]
for p in PLUGIN:
    t = totals.get(p, [0, 0, 0, 0])
    row(p, t)
    plugin = [a + b for a, b in zip(plugin, t)]
row("plugin", plugin)
row(TOOL, totals.get(TOOL, [0, 0, 0, 0]))
print("plugin lines no test takes:%s" % ("".join("\n  " + l for l in untaken_lines) or " none"))
print("plugin branches no test takes:%s" % ("".join("\n  " + b for b in untaken_branches) or " none"))
EOF
exit $status
