#!/bin/sh
# A Linux or Steam Deck player with the release ZIP: unpacks it, lets the
# unpacked trailmark.j5p save files in the unpacked trailmark-host.exe (the
# game simulated, under Wine) into a Proton-like prefix's folder, and then
# runs the unpacked linux/trailmark-inspect on that folder by the commands
# README.txt gives: verify on sound and damaged saves with the documented
# exit codes, strip with its backup, and strip refused while another
# program, a Linux one or a Windows one under Wine, has the save open.
#
#   tests/release/linux_player.sh ZIP WIN32_BUILD_DIR
#
# WIN32_BUILD_DIR holds the built example plugin (examples/
# example_sections.dll), whose sections the saves carry. Exit status:
# 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run programs here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
build=$2
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
    { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }

fail=0
bad() { echo "FAIL $*"; fail=1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/linux-player.XXXXXX") || exit 2
# The program that holds a save open (below), let go of it: the Windows one
# by its release file, after which it ends by itself, the Linux one by its id.
holder=
holder_kind=
let_go() {
    [ -n "$holder" ] || return 0
    if [ "$holder_kind" = wine ]; then : >"$work/release"; else kill "$holder" 2>/dev/null; fi
    wait "$holder" 2>/dev/null
    holder=
}
trap 'let_go; rm -rf "$work"' EXIT

name=$(basename "$zip" .zip)
mkdir "$work/Downloads"
(cd "$work/Downloads" && cmake -E tar xf "$zip") || { echo "FAIL $zip does not unpack"; exit 1; }
pkg=$work/Downloads/$name
[ -x "$pkg/linux/trailmark-inspect" ] || { echo "FAIL the unpacked linux/trailmark-inspect is not executable"; exit 1; }

# Where Proton keeps a game's files: the game's own Wine prefix.
saves="$work/Steam/steamapps/compatdata/4242/pfx/drive_c/users/steamuser/Saved Games"
mkdir -p "$saves"
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
cp "$build/examples/example_sections.dll" "$work/" || exit 2
if ! "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --saves 0 --fuzz 0 --dir "$(windows_path "$saves")" \
    "$(windows_path "$work/example_sections.dll")" >"$work/host.log" 2>&1; then
    echo "trailmark-host.exe did not save the files:"; tr -d '\r' <"$work/host.log" | tail -n 20; exit 2
fi
for f in rp4-roundtrip.rp4 gst-roundtrip.gst no-block.rp4 no-block.gst damaged.rp4 damaged.gst; do
    [ -f "$saves/$f" ] || { echo "trailmark-host.exe left no $f in its --dir"; ls "$saves"; exit 2; }
done

# Damage as players meet it: saves cut inside the block (a crash while the
# game saved), bytes appended (a sync tool's padding: harmless behind an RP4
# block, which the game never reads past, fatal to a GST load), and a file
# that is no save at all.
cut_block() { size=$(wc -c <"$1"); head -c $((size - 40)) "$1" >"$2"; }
cut_block "$saves/rp4-roundtrip.rp4" "$saves/torn.rp4"
cut_block "$saves/gst-roundtrip.gst" "$saves/torn.gst"
cp "$saves/rp4-roundtrip.rp4" "$saves/padded.rp4" && printf '\r\n' >>"$saves/padded.rp4"
cp "$saves/gst-roundtrip.gst" "$saves/padded.gst" && printf '\r\n' >>"$saves/padded.gst"
cp "$pkg/README.txt" "$saves/notes.txt"

# The player's commands, typed in the unpacked folder.
cd "$pkg" || exit 2
inspect() { ./linux/trailmark-inspect "$@"; }
# readme_command WORD: README.txt's command line for Linux players that
# begins with WORD, run with the saves' folder for FOLDER and $file for FILE.
readme_command() {
    line=$(tr -d '\r' <README.txt | grep -m 1 "^  ./linux/trailmark-inspect $1 ") ||
        { bad "README.txt gives no ./linux/trailmark-inspect $1 command"; return 99; }
    eval "$(printf '%s' "$line" | sed 's/FOLDER/$saves/g; s/FILE/$file/g')"
}

# An archive program that dropped the executable bit: README.txt's chmod
# line gives it back.
chmod -x linux/trailmark-inspect
./linux/trailmark-inspect --version >/dev/null 2>&1 && bad "linux/trailmark-inspect ran without its executable bit"
line=$(tr -d '\r' <README.txt | grep -o '"chmod +x linux/trailmark-inspect"' | tr -d '"')
[ -n "$line" ] || bad "README.txt does not say how to make linux/trailmark-inspect executable again"
$line && ./linux/trailmark-inspect --version >/dev/null 2>&1 || bad "README.txt's $line does not make the tool run"
chmod +x linux/trailmark-inspect

# verify, one file at a time: FILE EXIT (README.txt's exit codes).
while read -r file want; do
    inspect verify "$saves/$file" >"$work/out" 2>&1
    got=$?
    [ "$got" = "$want" ] || { bad "verify $file exited $got, not $want:"; sed 's/^/  /' "$work/out"; }
done <<EOF
rp4-roundtrip.rp4 0
rp4-deferred-a.rp4 0
gst-roundtrip.gst 0
no-block.rp4 0
no-block.gst 0
padded.rp4 0
damaged.rp4 1
damaged.gst 1
torn.rp4 1
torn.gst 1
padded.gst 1
notes.txt 3
no-such-save.rp4 4
EOF
# The whole folder by README.txt's command, the shell expanding the
# wildcards: the highest code, every file named.
readme_command verify >"$work/all" 2>&1
got=$?
[ "$got" = 1 ] || bad "verify over the folder exited $got, not 1"
for f in "$saves"/*.rp4 "$saves"/*.gst; do
    grep -qF "$f: " "$work/all" || bad "verify over the folder says nothing of $f"
done

native_size() { inspect --json "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["native_size"])'; }
block_of() { inspect --json "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["block"])'; }

# strip in place: FILE is the game's content alone, the original is kept
# byte for byte as FILE.bak, and the stripped save verifies.
for file in damaged.rp4 damaged.gst torn.rp4 torn.gst padded.gst; do
    f=$saves/$file
    cp "$f" "$work/original"
    native=$(native_size "$f")
    readme_command strip >"$work/out" 2>&1
    got=$?
    [ "$got" = 0 ] || { bad "strip $file exited $got:"; sed 's/^/  /' "$work/out"; continue; }
    cmp -s "$f.bak" "$work/original" || bad "strip $file: $file.bak is not the original"
    [ "$(wc -c <"$f")" = "$native" ] || bad "strip $file left $(wc -c <"$f") bytes, not the native $native"
    head -c "$native" "$work/original" | cmp -s - "$f" || bad "strip $file: what is left is not the game's content"
    inspect verify "$f" >"$work/out" 2>&1 || bad "verify of the stripped $file exited $?"
    [ "$(block_of "$f")" = None ] || bad "the stripped $file still has a block"
done

# While another program has the save open, strip refuses and leaves it as
# it is, and once that program is closed the same command works: the write
# lease the Linux tool takes binds every process of this machine, the game
# under Proton or Wine too. The holders: a Linux program, and a Windows
# program under Wine that opens the save as the game does.
${MINGW_GCC:-i686-w64-mingw32-gcc} -O2 -o "$work/hold_save.exe" "$root/tests/release/hold_save.c" ||
    { echo "building hold_save.exe failed"; exit 2; }
for kind in linux wine; do
    f=$saves/held-by-$kind.rp4
    cp "$saves/rp4-roundtrip.rp4" "$f"
    cp "$f" "$work/original"
    rm -f "$work/held.log" "$work/release"
    if [ $kind = linux ]; then
        sh -c 'exec 3<"$1"; echo holding; exec sleep 120' holder "$f" >"$work/held.log" &
    else
        "$root/tools/wine/run.sh" "$work/hold_save.exe" "$(windows_path "$f")" "$(windows_path "$work/release")" \
            >"$work/held.log" 2>&1 &
    fi
    holder=$!
    holder_kind=$kind
    tries=0
    while ! grep -qs holding "$work/held.log" && [ $tries -lt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    grep -qs holding "$work/held.log" || { echo "the $kind program did not open the save:"; cat "$work/held.log"; exit 2; }
    inspect strip "$f" >"$work/out" 2>&1
    got=$?
    let_go
    [ "$got" = 4 ] || { bad "strip of a save a $kind program has open exited $got, not 4:"; sed 's/^/  /' "$work/out"; }
    cmp -s "$f" "$work/original" || bad "strip of a save a $kind program has open changed it"
    [ -e "$f.bak" ] && bad "strip of a save a $kind program has open left $f.bak"
    inspect strip "$f" >"$work/out" 2>&1 ||
        { bad "strip after the $kind program closed the save exited $?:"; sed 's/^/  /' "$work/out"; }
    cmp -s "$f.bak" "$work/original" || bad "strip after the $kind program closed the save: the backup is not the original"
done

[ $fail -eq 0 ] && echo "$name.zip: linux/trailmark-inspect verified and stripped the saves of a Proton prefix as README.txt says"
exit $fail
