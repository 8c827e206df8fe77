#!/bin/sh
# Runs every fuzzer of a native build for a bounded time; fails on the first
# crash, leak, timeout or sanitizer report. Builds nothing.
#
#   tests/fuzz/run.sh <native build dir>
#
# Convention (add a fuzzer with one tm_add_fuzzer line in CMakeLists.txt):
#   - Every executable named fuzz_* in <build>/tests/fuzz/ is a fuzzer.
#   - Its seeds, all optional, are gathered into a fresh temporary corpus:
#       tests/fuzz/corpus/<fuzzer>/   files checked in as they are;
#       tests/fuzz/<fuzzer>.seeds     an executable run as `<it> <dir>` that
#                                     writes seed files into <dir>.
#     The source tree is never written to.
#   - FUZZ_SECONDS (default 60) is the total time, shared evenly, at least
#     10 seconds per fuzzer. FUZZ_MAX_LEN (default 8192) bounds input size.
#   - A crashing input is kept in FUZZ_ARTIFACTS (default ./fuzz-artifacts).
set -eu

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 <native build dir>" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
total=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-8192}
artifacts=${FUZZ_ARTIFACTS:-$(pwd)/fuzz-artifacts}

fuzzers=$(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ -z "$fuzzers" ]; then
    echo "no fuzz_* programs in $build/tests/fuzz (build the native preset's fuzzers first)" >&2
    exit 2
fi
count=$(echo "$fuzzers" | wc -l)
each=$((total / count))
[ "$each" -ge 10 ] || each=10

work=$(mktemp -d "${TMPDIR:-/tmp}/trailmark-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$artifacts"

failed=0
for fuzzer in $fuzzers; do
    name=$(basename "$fuzzer")
    corpus="$work/$name"
    mkdir -p "$corpus"
    if [ -d "$here/corpus/$name" ]; then
        cp -R "$here/corpus/$name/." "$corpus/"
    fi
    if [ -x "$here/$name.seeds" ]; then
        "$here/$name.seeds" "$corpus"
    fi
    seeds=$(find "$corpus" -type f | wc -l)
    echo "== $name: ${each}s, $seeds seed(s)"
    if "$fuzzer" -max_total_time="$each" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" >"$work/$name.log" 2>&1; then
        grep -E '^stat::number_of_executed_runs|^#[0-9]+.*DONE' "$work/$name.log" || true
    else
        failed=1
        echo "!! $name failed; log tail:" >&2
        tail -n 40 "$work/$name.log" >&2
    fi
done
exit $failed
