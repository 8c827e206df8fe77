#!/bin/sh
# trailmark-inspect.exe under Wine (UTF-8 locale) with names outside any
# ANSI code page, in file and folder names: "sāve.rp4" (damaged) beside
# "save.rp4" (sound), which its ANSI spelling would name; Cyrillic, CJK and
# "€" names; what each command reads, writes and prints, in text and JSON.
# Also what only Windows shows of links: a save spelled in another case is
# no link, and strip -o of a save reached through a linked folder writes
# OUT and leaves the save.
#
#   tests/inspect/unicode_check.sh TRAILMARK-INSPECT.EXE [TRAILMARK-HOST.EXE]
#
# Exit status: 0 passed, 1 failed, 2 set-up failed.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1 host=${2:-}
export LC_ALL=C.UTF-8 LANG=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/inspect-unicode.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
tool() {
    "$root/tools/wine/run.sh" "$exe" "$@" </dev/null >"$work/raw" 2>&1
    status=$?
    tr -d '\r' <"$work/raw" >"$work/out"
}

python3 "$root/tests/inspect/make_saves.py" "$work" || exit 2
orig="$work/save.rp4.orig" native="$work/save.rp4.native"
python3 - "$orig" "$work/damaged" <<'PY' || exit 2
import sys
b = bytearray(open(sys.argv[1], "rb").read()); b[-1] ^= 1
open(sys.argv[2], "wb").write(b)
PY
folder="$work/Сохр ā 存档"
mkdir "$folder" && cp "$work/damaged" "$folder/sāve.rp4" && cp "$orig" "$folder/save.rp4" &&
    cp "$orig" "$folder/Сохр.rp4" && cp "$orig" "$folder/€uro.rp4" && cp "$work/save.gst.orig" "$folder/存档.gst" || exit 2
win=$(windows_path "$folder")

# The damaged sāve.rp4 only: not save.rp4.
tool verify "$win\\sāve.rp4"
sed 's/^/  /' "$work/out"
[ $status -eq 1 ] || bad "verify sāve.rp4 exited $status"
grep -qF "$win\\sāve.rp4: damaged: " "$work/out" || bad "verify sāve.rp4 does not name it: $(cat "$work/out")"
grep -qF "save.rp4:" "$work/out" && bad "verify sāve.rp4 read save.rp4"
grep -qF "run: trailmark-inspect repair \"$win\\sāve.rp4\"" "$work/out" || bad "no repair line naming sāve.rp4"

# A name whose ANSI spelling holds ? is no wildcard.
tool verify "$win\\Сохр.rp4"
[ $status -eq 0 ] || bad "verify Сохр.rp4 exited $status"
[ "$(grep -c ': ok: ' "$work/out")" -eq 1 ] || bad "verify Сохр.rp4 reported other files: $(cat "$work/out")"

# Wildcards over wide names, ? for one character however many bytes.
tool verify "$win\\*.rp4"
names=$(sed -n 's/^.*\\\([^\\:]*\): [a-z ]*: .*$/\1/p' "$work/out" | tr '\n' ' ')
[ "$names" = "save.rp4 sāve.rp4 Сохр.rp4 €uro.rp4 " ] || bad "verify *.rp4 reported: $names"
tool verify "$win\\s?ve.rp4"
names=$(sed -n 's/^.*\\\([^\\:]*\): [a-z ]*: .*$/\1/p' "$work/out" | tr '\n' ' ')
[ "$names" = "save.rp4 sāve.rp4 " ] || bad "verify s?ve.rp4 reported: $names"

# JSON names in UTF-8.
tool --json "$win\\€uro.rp4" "$win\\存档.gst"
python3 - "$work/out" "$win" <<'PY' || bad "JSON names: $(cat "$work/out")"
import json, sys
objs = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert [o["file"] for o in objs] == [sys.argv[2] + "\\€uro.rp4", sys.argv[2] + "\\存档.gst"], objs
assert objs[1]["kind"] == "gst" and objs[1]["block"]["valid"], objs[1]
PY

# strip sāve.rp4: it, and only it, is stripped; its backup beside it.
tool strip "$win\\sāve.rp4"
sed 's/^/  /' "$work/out"
[ $status -eq 0 ] || bad "strip sāve.rp4 exited $status"
cmp -s "$folder/sāve.rp4" "$native" || bad "strip sāve.rp4: it is not its native part"
cmp -s "$folder/sāve.rp4.bak" "$work/damaged" || bad "strip sāve.rp4: no backup of the original"
cmp -s "$folder/save.rp4" "$orig" || bad "strip sāve.rp4 changed save.rp4"

# extract and strip -o to new names in the folder; an existing OUT refused.
tool extract "$win\\Сохр.rp4" notes -o "$win\\заметки.bin"
[ $status -eq 0 ] && [ "$(wc -c <"$folder/заметки.bin")" -eq 64 ] || bad "extract -o заметки.bin: $status $(cat "$work/out")"
tool strip "$win\\€uro.rp4" -o "$win\\存档-copy.rp4"
[ $status -eq 0 ] && cmp -s "$folder/存档-copy.rp4" "$native" || bad "strip -o 存档-copy.rp4: $status $(cat "$work/out")"
tool strip "$win\\€uro.rp4" -o "$win\\save.rp4"
[ $status -eq 2 ] || bad "strip -o onto save.rp4 exited $status"
cmp -s "$folder/save.rp4" "$orig" || bad "strip -o replaced save.rp4"
tool extract "$win\\€uro.rp4" notes -o "$win\\Сохр.rp4"
[ $status -eq 2 ] && cmp -s "$folder/Сохр.rp4" "$orig" || bad "extract -o onto Сохр.rp4: $status"

# A save spelled in another case is no link: stripped where it stands
# (the stripped file and its backup take the spelling given).
tool strip "$win\\СОХР.RP4"
sed 's/^/  /' "$work/out"
[ $status -eq 0 ] || bad "strip СОХР.RP4 exited $status"
grep -q "is a link" "$work/out" && bad "strip СОХР.RP4 took the save for a link"
stripped=$(ls "$folder" | grep -ix 'сохр.rp4') kept=$(ls "$folder" | grep -ix 'сохр.rp4.bak')
[ -n "$stripped" ] && cmp -s "$folder/$stripped" "$native" || bad "strip СОХР.RP4 did not strip Сохр.rp4: $(ls "$folder")"
[ -n "$kept" ] && cmp -s "$folder/$kept" "$orig" || bad "strip СОХР.RP4 kept no backup: $(ls "$folder")"

# strip -o through a linked folder: OUT written, the save and the link as
# they were.
mkdir "$work/real" && cp "$orig" "$work/real/career.rp4" && ln -s "$work/real" "$work/through ā" || exit 2
tool strip "$(windows_path "$work/through ā")\\career.rp4" -o "$win\\through.rp4"
[ $status -eq 0 ] || bad "strip -o through a linked folder exited $status: $(cat "$work/out")"
cmp -s "$folder/through.rp4" "$native" || bad "strip -o through a linked folder: OUT is not the native part"
cmp -s "$work/real/career.rp4" "$orig" || bad "strip -o through a linked folder changed the save"
[ "$(ls -A "$work/real")" = "career.rp4" ] || bad "strip -o through a linked folder left: $(ls -A "$work/real")"

# trailmark-host started from a folder named in another script.
if [ -n "$host" ]; then
    mkdir "$work/Иван" && cp "$host" "$work/Иван/trailmark-host.exe" || exit 2
    "$root/tools/wine/run.sh" "$work/Иван/trailmark-host.exe" --version </dev/null >"$work/raw" 2>&1
    status=$?
    [ $status -eq 0 ] && grep -q '^trailmark-host ' "$work/raw" || bad "trailmark-host from Иван\\: $status $(cat "$work/raw")"
    "$root/tools/wine/run.sh" "$work/Иван/trailmark-host.exe" "$win\\missing-plugin.dll" </dev/null >"$work/raw" 2>&1
    tr -d '\r' <"$work/raw" | grep -qF "missing-plugin.dll" || bad "trailmark-host does not name a plugin path in Сохр: $(cat "$work/raw")"
fi

[ $fail -eq 0 ] && echo "trailmark-inspect.exe: names in other scripts read, written and printed as given"
exit $fail
