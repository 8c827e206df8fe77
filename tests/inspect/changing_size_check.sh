#!/bin/sh
# Every command of the built trailmark-inspect over saves whose size answer
# changes while it reads them (tests/inspect/size_shim.c, preloaded): at
# each size look in turn, one answer off by a byte either way or by 4 GiB,
# or the file really grown or cut. Each run ends with the report of the
# untouched file or with "the file changed while it was read", never with
# a crash, a sanitizer report or a wrapped number, and the save is intact.
# usage: changing_size_check.sh EMULATOR TOOL SHIM   (EMULATOR may be empty)
set -u
emu=$1 tool=$2 shim=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Sanitizer reports end a run with codes of their own; the preloaded shim
# comes before the sanitizer runtime.
export ASAN_OPTIONS=detect_leaks=0:exitcode=86:verify_asan_link_order=0
export UBSAN_OPTIONS=exitcode=87:halt_on_error=1

# A sound RP4 save and a GST save, each with a block.
python3 "$(dirname "$0")/make_saves.py" "$work" || fail "making the saves"

# One run: the command with @ for the save and # for the output, in a
# fresh folder. Leaves code, out, err in $work/run.
run_once() {
    save=$1; shift
    rm -rf "$work/run"; mkdir "$work/run"
    cp "$work/$save.orig" "$work/run/$save"
    set -- $(for a in "$@"; do case $a in @) echo "$work/run/$save";; '#') echo "$work/run/out";; *) echo "$a";; esac; done)
    TRAILMARK_SHIM_FILE="$work/run/$save" LD_PRELOAD="$shim" $emu "$tool" "$@" > "$work/run.out" 2> "$work/run.err"
    code=$?
}

checks=0 changed=0
for save in save.rp4 save.gst; do
  orig="$work/$save.orig" native="$work/$save.native"
  while read -r command; do
    # The untouched run, and how many looks at the file it takes.
    TRAILMARK_SHIM_AT=0 TRAILMARK_SHIM_COUNT="$work/count" run_once $save $command
    base_code=$code
    sed "s|$work/run/||g" "$work/run.out" > "$work/base.out"
    looks=$(cat "$work/count")
    [ "$looks" -ge 2 ] || fail "$save $command: $looks looks at the file, expected at least 2"
    at=1
    while [ $at -le "$looks" ]; do
      for variant in "0 1" "0 -1" "0 4294967296" "1 4096" "1 -30"; do
        set -- $variant
        TRAILMARK_SHIM_AT=$at TRAILMARK_SHIM_REAL=$1 TRAILMARK_SHIM_DELTA=$2 run_once $save $command
        what="$save '$command', look $at, real=$1 delta=$2: exit $code"
        checks=$((checks + 1))
        [ $code -le 5 ] || fail "$what: $(head -c 2000 "$work/run.err")"
        grep -q "Sanitizer\|runtime error" "$work/run.err" && fail "$what: $(head -c 2000 "$work/run.err")"
        grep -aEq '[0-9]{11}' "$work/run.out" "$work/run.err" && fail "$what: a wrapped number: $(head -c 600 "$work/run.out" "$work/run.err")"
        [ -e "$work/run/$save" ] || fail "$what: the save is gone"
        if grep -q "changed while" "$work/run.err"; then
          [ $code -eq 4 ] || fail "$what: changed, but exit $code"
          changed=$((changed + 1))
        fi
        [ "$1" = 1 ] && continue
        # One answer off: the untouched report, or the change reported.
        sed "s|$work/run/||g" "$work/run.out" > "$work/now.out"
        if ! grep -q "changed while" "$work/run.err"; then
          [ $code -eq $base_code ] || fail "$what, expected $base_code: $(cat "$work/run.err")"
          cmp -s "$work/base.out" "$work/now.out" || fail "$what: the report differs: $(head -c 600 "$work/now.out")"
        fi
        # The save intact, or stripped with the original kept.
        if cmp -s "$orig" "$work/run/$save"; then :
        elif [ $code -eq 0 ] && cmp -s "$native" "$work/run/$save"; then
          case $command in
            *--no-backup*) ;;
            *) cmp -s "$orig" "$work/run/$save.bak" || fail "$what: stripped, but no backup of the original";;
          esac
        else
          fail "$what: the save was changed"
        fi
        [ $code -eq 0 ] || [ ! -e "$work/run/out" ] || fail "$what: an output despite the failure"
      done
      at=$((at + 1))
    done
  done <<EOF_COMMANDS
@
--json @
verify @
extract @ notes
extract @ notes -o #
strip @ -o #
strip @
strip --no-backup @
EOF_COMMANDS
done
[ $changed -gt 20 ] || fail "only $changed runs saw the change"
echo "$checks runs, $changed reported the file changed"
