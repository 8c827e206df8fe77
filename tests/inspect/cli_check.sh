#!/bin/sh
# The built trailmark-inspect over the sample files: JSON that parses, with
# the same keys for every file; exit codes; strip through a rename; a
# folder of 300 saves with every kind of damage, verified and repaired.
# usage: cli_check.sh EMULATOR TOOL SAMPLES_DIR   (EMULATOR may be empty)
set -u
emu=$1 tool=$2 dir=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
inspect() { $emu "$tool" "$@"; }

# JSON for every sample, in the listing's order.
set --
while IFS="$(printf '\t')" read -r name native block; do set -- "$@" "$dir/$name"; done < "$dir/listing.txt"
# Exit 3: the odd-named file is no RP4 or GST file (and damaged.gst gives 1).
inspect --json "$@" > "$work/out.json" 2> "$work/err"; status=$?
[ $status -eq 3 ] || fail "--json exited $status, expected 3"
[ -s "$work/err" ] && fail "standard error not empty: $(cat "$work/err")"
python3 - "$work/out.json" "$dir/listing.txt" <<'PY' || fail "JSON check"
import json, sys
objs = json.load(open(sys.argv[1], encoding="utf-8"))
listing = [l.rstrip("\n").split("\t") for l in open(sys.argv[2], encoding="latin-1")]
assert len(objs) == len(listing), (len(objs), len(listing))
keys = {"file", "status", "kind", "kind_source", "reason", "size", "native_size", "records", "block", "trailing_bytes"}
block_keys = {"offset", "size", "crc", "crc_stored", "crc_computed", "valid", "damage", "sections"}
by_name = {}
for o, (name, native, block) in zip(objs, listing):
    assert set(o) == keys, sorted(o)
    assert o["file"].endswith("/" + name), (o["file"], name)
    by_name[name] = o
    if o["kind"] in ("rp4-records", "rp4-trailing", "gst"):
        assert o["native_size"] == int(native), (name, o["native_size"], native)
    assert (o["block"] is not None) == (block == "1"), name
    if o["block"] is not None:
        assert set(o["block"]) == block_keys, sorted(o["block"])
k = {n: o["kind"] for n, o in by_name.items()}
assert k["records.rp4"] == "rp4-records" and k["trailing.rp4"] == "rp4-trailing", k
assert k["state.gst"] == "gst" and k["plain.gst"] == "gst", k
state = by_name["state.gst"]["block"]
assert state["valid"] and state["crc"] == "ok" and state["damage"] is None, state
assert by_name["state.gst"]["kind_source"] == "extension", by_name["state.gst"]
assert [s["name"] for s in state["sections"]] == ["notes", "ghost.lap-times"], state
assert [s["length"] for s in state["sections"]] == [64, 1000], state
assert state["sections"][0]["offset"] == by_name["state.gst"]["native_size"] + 24 + 72
damaged = by_name["damaged.gst"]["block"]
assert not damaged["valid"] and damaged["crc"] == "mismatch" and damaged["damage"]["rule"] == "crc", damaged
assert damaged["crc_stored"] != damaged["crc_computed"] and damaged["sections"] == []
odd = [o for n, o in by_name.items() if n.startswith("odd-")][0]
assert odd["kind"] == "unrecognised" and odd["file"].endswith('/odd-\u00ff"name.bin') and odd["reason"], odd
assert odd["kind_source"] == "content", odd
st = {n: o["status"] for n, o in by_name.items()}
assert st["state.gst"] == "ok" and st["damaged.gst"] == "damaged" and st["plain.gst"] == "no-block", st
assert st[[n for n in st if n.startswith("odd-")][0]] == "not-recognised", st
PY

# Exit codes.
expect() {
  want=$1; shift
  inspect "$@" > "$work/o" 2> "$work/e"; got=$?
  [ "$got" = "$want" ] || fail "exit $got, expected $want: $*"
}
expect 0 verify "$dir/records.rp4" "$dir/state.gst" "$dir/plain.gst"
expect 1 verify "$dir/state.gst" "$dir/damaged.gst"
expect 4 verify "$dir/state.gst" "$dir/no-such-file"
expect 0 --help
grep -q "Exit codes" "$work/o" || fail "--help names no exit codes"
expect 2
expect 2 extract "$dir/state.gst"
expect 5 extract "$dir/state.gst" nothing-of-that-name
expect 0 extract "$dir/state.gst" notes
[ "$(wc -c < "$work/o")" -eq 64 ] || fail "extract wrote $(wc -c < "$work/o") bytes"

# A file that fits both layouts: named by its content alone it is ambiguous,
# and strip leaves it; given its kind, strip cuts it.
cp "$dir/trailing.rp4" "$work/both"
expect 3 strip "$work/both"
cmp -s "$work/both" "$dir/trailing.rp4" || fail "strip changed an ambiguous file"
grep -q "both: ambiguous: .*(fits both RP4 and GST layouts; give --kind)" "$work/e" ||
  fail "no ambiguous verdict: $(cat "$work/e")"
expect 0 strip --kind rp4 "$work/both"
rm -f "$work/both" "$work/both.bak"

# strip in place through the real rename.
cp "$dir/trailing.rp4" "$work/t.rp4"
expect 0 strip "$work/t.rp4"
native=$(awk -F '\t' '$1 == "trailing.rp4" { print $2 }' "$dir/listing.txt")
[ "$(wc -c < "$work/t.rp4")" -eq "$native" ] || fail "strip left $(wc -c < "$work/t.rp4") bytes"
cmp -n "$native" "$work/t.rp4" "$dir/trailing.rp4" || fail "strip changed the native part"
cmp -s "$work/t.rp4.bak" "$dir/trailing.rp4" || fail "strip kept no copy of the original"
grep -q "The original is kept as $work/t.rp4.bak" "$work/o" || fail "strip names no backup: $(cat "$work/o")"
[ "$(ls -A "$work" | sort | tr '\n' ' ')" = "e err o out.json t.rp4 t.rp4.bak " ] || fail "left behind: $(ls -A "$work")"

# A player's folder of 300 saves with every kind of damage: every save
# beneath it, in order, with its status; verify's summary last; one repair
# for the folder leaves no save damaged.
corpus="$dir-corpus"
cp -a "$corpus" "$work/corpus" || fail "cannot copy the folder of saves"
inspect verify --json "$work/corpus" > "$work/corpus.json" 2> "$work/e"; got=$?
[ $got -eq 4 ] || fail "verify --json of the folder exited $got, expected 4"
python3 - "$work/corpus.json" "$corpus.txt" "$work/corpus" <<'PY' || fail "folder JSON check"
import json, sys
objs = json.load(open(sys.argv[1], encoding="utf-8"))
want = [l.rstrip("\n").split("\t") for l in open(sys.argv[2], encoding="utf-8")]
assert len(objs) == len(want) == 300, (len(objs), len(want))
for o, (path, status) in zip(objs, want):
    assert o["file"] == sys.argv[3] + "/" + path, (o["file"], path)
    assert o["status"] == status, (path, o["status"], status)
PY
inspect verify "$work/corpus" > "$work/o" 2> "$work/e"
summary=$(awk -F '\t' '{ n[$2]++ } END { printf "300 files: %d ok, %d damaged, %d with no plugin data, %d not trailmark'"'"'s, %d not recognised, %d unreadable", n["ok"], n["damaged"], n["no-block"], n["foreign"], n["not-recognised"], n["unreadable"] }' "$corpus.txt")
[ "$(tail -n 1 "$work/o")" = "$summary" ] || fail "verify's last line: $(tail -n 1 "$work/o"), expected $summary"
inspect repair --no-backup "$work/corpus" > "$work/o" 2> "$work/e"; got=$?
[ $got -eq 3 ] || fail "repair of the folder exited $got, expected 3"
inspect verify --json "$work/corpus" > "$work/corpus.json" 2> "$work/e"
grep -q '"status": "damaged"' "$work/corpus.json" && fail "a save is damaged after repair"
[ "$(grep -c '"status": "ok"' "$work/corpus.json")" -gt "$(grep -c '	ok$' "$corpus.txt")" ] ||
  fail "repair kept no intact block"
rm -rf "$work/corpus" "$work/corpus.json"

# A typo of a command is a usage error, not a file.
expect 2 verfy "$dir/state.gst"
grep -q 'did you mean "verify"' "$work/e" || fail "typo not named: $(cat "$work/e")"
# Errors in words, with the number.
expect 4 verify "$dir/no-such-file"
grep -q "cannot open: No such file or directory (errno 2)" "$work/e" || fail "no words: $(cat "$work/e")"
echo ok
