#!/bin/sh
# Performance report: runs every benchmark program of a native build and
# prints each figure beside its reference from the same run, then counts the
# instructions the native-write hook costs a call that it passes through.
#
# usage: tools/perf-report.sh NATIVE_BUILD_DIR [WIN32_BUILD_DIR]
#   NATIVE_BUILD_DIR  configured with the native preset (benchmarks are built
#                     there when missing or out of date)
#   WIN32_BUILD_DIR   configured with the win32 preset, for the instruction
#                     count from trailmark.j5p (left out when not given)
# Environment: MIN_TIME  seconds per benchmark (default 0.05)
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  sed -n '6,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
native=$1
win32=${2:-}
src=$(cd "$(dirname "$0")/.." && pwd)
min_time=${MIN_TIME:-0.05}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every tests/bench/*.cpp is one benchmark program of the same name.
programs=
# kit_bench runs the win32 build's trailmark-host under Wine: only with it.
for f in "$src"/tests/bench/*.cpp; do
  p=$(basename "$f" .cpp)
  [ "$p" = kit_bench ] && [ -z "$win32" ] && continue
  programs="$programs $p"
done
export TRAILMARK_WIN32_BUILD="$win32"
# shellcheck disable=SC2086
cmake --build "$native" --target $programs -j2 > "$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }

for p in $programs; do
  echo "running $p ..." >&2
  "$native/tests/bench/$p" --benchmark_min_time="$min_time" --benchmark_format=json \
    > "$work/$p.json" 2> "$work/$p.err" || { cat "$work/$p.err" >&2; exit 1; }
done

# The hook's pass-through path, counted in the DLL the host loads. The DLL
# is linked with -s, so no symbol names the thunk: the exported j5_def_table
# points at the patch rows, and row 4 ("gst-meta.native-write") holds the
# thunk's address in its target word. Counting there, rather than in the
# unstripped patches/thunks.S object, measures the bytes that ship.
hook=none
if [ -n "$win32" ]; then
  dll="$win32/trailmark.j5p"
  cmake --build "$win32" --target trailmark > "$work/build32.log" 2>&1 ||
    { cat "$work/build32.log" >&2; exit 1; }
  hook=$(python3 - "$dll" <<'PY'
import re, struct, subprocess, sys
dll = sys.argv[1]
pe = open(dll, "rb").read()
u16 = lambda o: struct.unpack_from("<H", pe, o)[0]
u32 = lambda o: struct.unpack_from("<I", pe, o)[0]
coff = u32(0x3C) + 4
sections, opt_size = u16(coff + 2), u16(coff + 16)
opt = coff + 20
base = u32(opt + 28)
export_rva = u32(opt + 96)
table = [(u32(s + 12), u32(s + 8), u32(s + 20)) for s in range(opt + opt_size, opt + opt_size + 40 * sections, 40)]
def at(rva):
    for va, size, raw in table:
        if va <= rva < va + size:
            return raw + rva - va
    raise SystemExit("RVA %#x outside every section" % rva)
names, functions, name_ptrs, ordinals = u32(at(export_rva) + 24), u32(at(export_rva) + 28), u32(at(export_rva) + 32), u32(at(export_rva) + 36)
exports = {}
for i in range(names):
    name_at = at(u32(at(name_ptrs) + 4 * i))
    name = pe[name_at:pe.index(b"\0", name_at)].decode()
    exports[name] = u32(at(functions) + 4 * u16(at(ordinals) + 2 * i))
rows = u32(at(exports["j5_def_table"])) - base   # the pointer's value, as an RVA
row = rows + 4 * 32                               # rows are eight words
name_va = u32(at(row + 28)) - base
name = pe[at(name_va):pe.index(b"\0", at(name_va))].decode()
if name != "gst-meta.native-write":
    raise SystemExit("row 4 is %s" % name)
thunk = u32(at(row + 16))
out = subprocess.run(["i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn",
                      "--start-address=%#x" % thunk, "--stop-address=%#x" % (thunk + 64), dll],
                     check=True, capture_output=True, text=True).stdout
count = 0
listing = []
for line in out.splitlines():
    m = re.match(r"\s*[0-9a-f]+:\s+(\S.*)$", line)
    if not m:
        continue
    count += 1
    listing.append(m.group(1).strip())
    if re.match(r"jmp\s+\*", m.group(1)):
        break
else:
    raise SystemExit("no jump through the link")
print("%d|%s" % (count, "; ".join(" ".join(i.split()) for i in listing)))
PY
)
fi

python3 - "$work" "$hook" "$programs" <<'PY'
import json, os, sys
work, hook, programs = sys.argv[1], sys.argv[2], sys.argv[3].split()
# Each figure and its reference: same program, same argument.
pairs = {
    "BM_Append": "BM_PlainWrite", "BM_Restore": "BM_PlainRead", "BM_GstProbe": "BM_PlainReadGst",
    "BM_Crc": "BM_ZlibCrc", "BM_Register32": "BM_CopyNames32", "BM_Dispatch32": "BM_CallReaders32",
    "BM_Rp4Append": "BM_PlainWrite", "BM_Rp4Restore": "BM_PlainRead", "BM_MetaCrc": "BM_ZlibCrc32",
    "BM_GstAppend": "BM_PlainAppend", "BM_GstLoad": "BM_PlainLoad", "BM_ClearCapacity": "BM_Rp4Append",
}
references = set(pairs.values())
def fmt(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns
rows = []
context = None
for p in programs:
    data = json.load(open(os.path.join(work, p + ".json")))
    context = context or data["context"]
    found = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        found[b["name"]] = (b["real_time"] * scale, b["cpu_time"] * scale, b.get("error_message"))
    for name, (real, cpu, error) in found.items():
        base, _, arg = name.partition("/")
        if base in references and base not in pairs:
            continue
        ref_name = pairs.get(base)
        ref = found.get(ref_name + ("/" + arg if arg else "")) if ref_name else None
        figure = p + ": " + name
        if error:
            rows.append((figure, "ERROR " + error, "", "", "", ""))
        elif ref:
            rows.append((figure, fmt(real), fmt(cpu), ref_name.replace("BM_", "") + ("/" + arg if arg else ""),
                         fmt(ref[0]) + " / " + fmt(ref[1]), "%.1fx" % (cpu / ref[1] if ref[1] else float("inf"))))
        else:
            rows.append((figure, fmt(real), fmt(cpu), "-", "", ""))
if hook != "none":
    count, listing = hook.split("|", 1)
    rows.append(("trailmark.j5p: native-write hook, pass-through", count + " instructions", "",
                 "the unhooked entry", "0 instructions", ""))
else:
    rows.append(("trailmark.j5p: native-write hook, pass-through", "not counted (no win32 build dir)", "", "", "", ""))
head = ("Figure", "Wall", "CPU", "Reference (same run)", "Ref wall / CPU", "CPU ratio")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print("%d CPUs at %s MHz, load %s (Google Benchmark library: %s build)" % (
    context["num_cpus"], context["mhz_per_cpu"],
    " ".join("%.2f" % l for l in context.get("load_avg", [])), context.get("library_build_type", "?")))
print()
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
if hook != "none":
    print()
    print("Pass-through path of the native-write hook (thunk only; the patched entry jump and the")
    print("displaced entry bytes run as well): " + listing)
PY
