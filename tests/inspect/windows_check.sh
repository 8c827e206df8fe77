#!/bin/sh
# trailmark-inspect.exe under Wine, for what only Windows does: wildcards
# expanded by the tool over a folder of saves (in any part of the path),
# the system's message text for an error number, strip on saves behind
# Unix links, a read-only save's attribute and date kept, the repair of
# dropped saves, and the start
# from Explorer. Wine gives a program
# run from a shell no console of its own and no keyboard, so the Explorer
# start is shown with the console's process count and a keyboard on
# standard input supplied through TRAILMARK_INSPECT_CONSOLE_PROCESSES and
# TRAILMARK_INSPECT_CONSOLE_INPUT (read by the tool for tests only). A
# start by another program, hidden and with a pipe for input, is
# inspect_launcher.exe's (tests/inspect/launcher.c).
#
#   tests/inspect/windows_check.sh TRAILMARK-INSPECT.EXE SAVES_DIR
#
# SAVES_DIR holds at least one .rp4 and one .gst file (sound or damaged),
# and a .gst file with a sound block.
# Exit status: 0 passed, 1 failed, 2 set-up failed.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1 saves=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/inspect-windows.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
# tool ARGS...: runs the exe; output (CRs removed) in $work/out, status in $status.
tool() {
    "$root/tools/wine/run.sh" "$exe" "$@" </dev/null >"$work/raw" 2>&1
    status=$?
    tr -d '\r' <"$work/raw" >"$work/out"
}

folder="$work/My Saves"
mkdir "$folder" || exit 2
rp4=$(ls "$saves"/*.rp4 2>/dev/null | head -n 1)
gst=$(ls "$saves"/*.gst 2>/dev/null | head -n 1)
[ -n "$rp4" ] && [ -n "$gst" ] || { echo "no .rp4 and .gst file in $saves"; exit 2; }
cp "$rp4" "$folder/career.rp4" && cp "$rp4" "$folder/career2.rp4" && cp "$gst" "$folder/slot.gst" &&
    printf 'notes\n' >"$folder/notes.txt" && mkdir "$folder/old.rp4" || exit 2
win=$(windows_path "$folder")

# Wildcards: every .rp4 file in the folder (not the folder named like one),
# sorted; ? for one character; a pattern that matches nothing.
tool verify "$win\\*.rp4"
sed 's/^/  /' "$work/out"
names=$(sed -n 's/^.*\\\([^\\:]*\): [a-z ]*: .*$/\1/p' "$work/out" | tr '\n' ' ')
[ "$names" = "career.rp4 career2.rp4 " ] || bad "verify *.rp4 reported: $names"
tool verify "$win\\career?.rp4"
names=$(sed -n 's/^.*\\\([^\\:]*\): [a-z ]*: .*$/\1/p' "$work/out" | tr '\n' ' ')
[ "$names" = "career2.rp4 " ] || bad "verify career?.rp4 reported: $names"
tool verify "$win\\*.xyz"
[ $status -eq 4 ] || bad "a pattern that matches nothing exited $status"
grep -qF "*.xyz: no file matches this name" "$work/out" || bad "no word of a pattern that matched nothing: $(cat "$work/out")"

# Error 2 in the system's words, with the number after them.
tool verify "$win\\missing.rp4"
sed 's/^/  /' "$work/out"
[ $status -eq 4 ] || bad "a missing file exited $status"
grep -q 'missing.rp4: cannot open: [A-Za-z][^()]* (error 2)$' "$work/out" || bad "error 2 not in words: $(cat "$work/out")"

# strip on a save that is a Unix link to a file in another folder (Wine
# marks no such link as a reparse point): refused as on Linux, naming the
# target, with the link, its folder and the target's folder as they were.
# A save in a folder that is itself a link, spelled in another case, is no
# link: stripped where it stands, its backup beside it.
mkdir "$work/elsewhere" "$work/real" && cp "$rp4" "$work/elsewhere/career.rp4" &&
    ln -s "$work/elsewhere/career.rp4" "$folder/linked.rp4" && ln -s "$work/real" "$work/through" &&
    cp "$rp4" "$work/real/career.rp4" || exit 2
for option in "" --no-backup; do
    before=$(ls -A "$folder" "$work/elsewhere")
    tool strip $option "$win\\linked.rp4"
    sed 's/^/  /' "$work/out"
    [ $status -eq 2 ] || bad "strip $option on a link exited $status"
    grep -qF "linked.rp4: is a link to $(windows_path "$work/elsewhere/career.rp4"); strip replaces" "$work/out" ||
        bad "strip $option on a link: not refused as a link: $(cat "$work/out")"
    [ "$(readlink "$folder/linked.rp4")" = "$work/elsewhere/career.rp4" ] || bad "strip $option: the link changed"
    cmp -s "$work/elsewhere/career.rp4" "$rp4" || bad "strip $option: the link's target changed"
    [ "$(ls -A "$folder" "$work/elsewhere")" = "$before" ] || bad "strip $option on a link: files came or went"
done
tool strip "$(windows_path "$work/through")\\CAREER.RP4"
sed 's/^/  /' "$work/out"
[ $status -eq 0 ] || bad "strip in a linked folder exited $status"
[ "$(ls -A "$work/real" | tr A-Z a-z | tr '\n' ' ')" = "career.rp4 career.rp4.bak " ] ||
    bad "strip in a linked folder left: $(ls -A "$work/real")"
stripped=$(ls "$work"/real/* | grep -iv '\.bak$') kept=$(ls "$work"/real/*.bak)
cmp -s "$kept" "$rp4" || bad "strip in a linked folder: the backup is not the original"
size=$(wc -c <"$stripped")
[ "$size" -lt "$(wc -c <"$rp4")" ] && cmp -s -n "$size" "$stripped" "$rp4" ||
    bad "strip in a linked folder: FILE is not the original's native part"
[ -L "$work/through" ] || bad "strip in a linked folder: the folder's link changed"

# A read-only save stays read-only once stripped (under Wine: no write
# bit), and keeps its date; --new-time dates it now; --no-backup deletes
# the read-only original too.
for option in "" --new-time --no-backup; do
    cp "$rp4" "$work/ro.rp4" && touch -d '2020-02-03 04:05:06' "$work/ro.rp4" && chmod 444 "$work/ro.rp4" || exit 2
    tool strip $option "$(windows_path "$work/ro.rp4")"
    [ $status -eq 0 ] || bad "strip $option of a read-only save exited $status: $(cat "$work/out")"
    [ "$(stat -c %A "$work/ro.rp4" | cut -c3)" = "-" ] || bad "strip $option made the read-only save writable"
    when=$(date -r "$work/ro.rp4" '+%Y-%m-%d %H:%M:%S')
    if [ "$option" = --new-time ]; then
        [ "$when" != "2020-02-03 04:05:06" ] || bad "strip --new-time kept the old date"
    else
        [ "$when" = "2020-02-03 04:05:06" ] || bad "strip $option changed the save's date to $when"
    fi
    if [ "$option" = --no-backup ]; then
        [ -e "$work/ro.rp4.bak" ] && bad "strip --no-backup left the read-only original"
        grep -q "No backup kept" "$work/out" || bad "strip --no-backup of a read-only save: $(cat "$work/out")"
    else
        cmp -s "$work/ro.rp4.bak" "$rp4" || bad "strip $option of a read-only save kept no backup"
    fi
    chmod 644 "$work"/ro.rp4* && rm -f "$work"/ro.rp4*
done

# Started from Explorer: the dropped files are reported, nothing changes,
# and the tool waits for Enter; from a prompt (two processes on the
# console) it does not.
cp "$folder/slot.gst" "$work/slot.before"
printf '\n' | TRAILMARK_INSPECT_CONSOLE_PROCESSES=1 TRAILMARK_INSPECT_CONSOLE_INPUT=1 "$root/tools/wine/run.sh" "$exe" "$win\\slot.gst" \
    "$win\\career.rp4" >"$work/raw" 2>&1
status=$?
tr -d '\r' <"$work/raw" >"$work/out"
sed 's/^/  /' "$work/out"
grep -q 'slot.gst: [a-z ]*: ' "$work/out" || bad "the dropped slot.gst is not reported"
grep -q 'career.rp4: [a-z ]*: ' "$work/out" || bad "the dropped career.rp4 is not reported"
grep -qx 'Press Enter to close this window.' "$work/out" || bad "no wait for Enter after dropped files"
cmp -s "$folder/slot.gst" "$work/slot.before" || bad "a dropped file changed"
[ $status -le 1 ] || bad "dropped files exited $status"
printf '\n' | TRAILMARK_INSPECT_CONSOLE_PROCESSES=1 TRAILMARK_INSPECT_CONSOLE_INPUT=1 "$root/tools/wine/run.sh" "$exe" >"$work/raw" 2>&1
tr -d '\r' <"$work/raw" | grep -q 'drag them (or a folder of them) onto trailmark-inspect.exe' || bad "a double-click says nothing useful"
TRAILMARK_INSPECT_CONSOLE_PROCESSES=2 TRAILMARK_INSPECT_CONSOLE_INPUT=1 "$root/tools/wine/run.sh" "$exe" "$win\\slot.gst" </dev/null >"$work/raw" 2>&1
tr -d '\r' <"$work/raw" | grep -q 'Press Enter' && bad "from a prompt the tool waits for Enter"
# A dropped folder: its saves found beneath it, examined together, one
# question for the one that can be repaired (an intact block with a CR LF
# behind it); "n" changes nothing, "y" repairs it, keeps the original as
# .bak, and the window still waits for Enter.
dropped="$work/Dropped"
mkdir -p "$dropped/slot1" "$dropped/slot2" || exit 2
tool verify "$(windows_path "$saves")\\*.gst"
sound=$(sed -n "s/^.*\\\\\([^\\\\:]*\): ok: the plugins' data attached.*$/\1/p" "$work/out" | head -n 1)
[ -n "$sound" ] || { echo "no GST file with a sound block in $saves"; exit 2; }
cp "$saves/$sound" "$dropped/slot1/padded.gst" && printf '\r\n' >>"$dropped/slot1/padded.gst" &&
    cp "$rp4" "$dropped/slot2/career.rp4" && cp "$dropped/slot1/padded.gst" "$work/padded.before" || exit 2
drop_with() {
    printf "$1" | TRAILMARK_INSPECT_CONSOLE_PROCESSES=1 TRAILMARK_INSPECT_CONSOLE_INPUT=1 "$root/tools/wine/run.sh" \
        "$exe" "$(windows_path "$dropped")" >"$work/raw" 2>&1
    status=$?
    tr -d '\r' <"$work/raw" >"$work/out"
}
drop_with 'n\n\n'
sed 's/^/  /' "$work/out"
grep -q 'padded.gst: damaged: ' "$work/out" || bad "the dropped folder's padded.gst is not reported"
grep -q 'career.rp4: [a-z ]*: ' "$work/out" || bad "the dropped folder's slot2 save is not reported"
grep -q '^Summary: 2 files: ' "$work/out" || bad "no summary of the dropped folder"
grep -qF 'Repair 1 damaged file? Originals are kept as .bak [y/N]' "$work/out" || bad "no question before a repair"
grep -qx 'Nothing was changed.' "$work/out" || bad "an n did not say nothing was changed"
cmp -s "$dropped/slot1/padded.gst" "$work/padded.before" || bad "an n changed the dropped file"
drop_with 'y\n\n'
sed 's/^/  /' "$work/out"
grep -q 'padded.gst: repaired: removed the 2 bytes behind trailmark' "$work/out" || bad "a y did not repair"
[ "$(tail -n 1 "$work/out")" = 'Press Enter to close this window.' ] || bad "no wait for Enter after the repair"
cmp -s "$dropped/slot1/padded.gst.bak" "$work/padded.before" || bad "the repair kept no original"
[ "$(wc -c <"$dropped/slot1/padded.gst")" -eq $(($(wc -c <"$work/padded.before") - 2)) ] ||
    bad "the repair did not cut exactly the CR LF"

# Wildcards in a folder's part of the path, and a folder on the command
# line: every save beneath, with its status in the JSON.
tool verify "$(windows_path "$work")\\Drop*\\*\\*.gst"
names=$(sed -n 's/^.*\\\([^\\:]*\): [a-z ]*: .*$/\1/p' "$work/out" | tr '\n' ' ')
[ "$names" = "padded.gst " ] || bad "verify Drop*\\*\\*.gst reported: $names ($(cat "$work/out"))"
tool verify --json "$(windows_path "$dropped")"
[ "$(grep -c '"status": "ok"' "$work/out")" -ge 1 ] && [ "$(grep -c '"file": ' "$work/out")" -eq 2 ] ||
    bad "verify --json of a folder: $(cat "$work/out")"

# What Wine itself reports (informational).
"$root/tools/wine/run.sh" "$exe" </dev/null >"$work/raw" 2>&1
echo "  without a count supplied, under Wine: $(tr -d '\r' <"$work/raw" | head -n 1)"

[ $fail -eq 0 ] && echo "trailmark-inspect.exe: wildcards, error words, links, the Explorer start and the repair of dropped saves as expected"
exit $fail
