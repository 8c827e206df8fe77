#!/bin/sh
# What the contents check (check_package.sh) must catch in linux/
# trailmark-inspect: from the real ZIP, one copy per fault with that file
# replaced (SHA256SUMS written anew, so only the fault differs), and each
# copy must fail with its reason. The real ZIP must pass.
#
#   tests/release/package_faults.sh ZIP WIN32_BUILD_DIR
#
# Exit status: 0 every fault caught, 1 one passed or failed for another
# reason, 2 set-up failed.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
build=$2
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/package-faults.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
name=$(basename "$zip" .zip)
version=${name#trailmark-}
version=${version%-win32}
fail=0

# Stand-ins that print the right version unless told otherwise.
mkdir "$work/bin" || exit 2
printf '#include <stdio.h>\nint main(void) { puts("trailmark-inspect %s"); return 0; }\n' "$version" >"$work/v.c"
printf '#include <stdio.h>\nint main(void) { puts("trailmark-inspect 0.0.1"); return 0; }\n' >"$work/old.c"
${CC:-gcc} -O2 -o "$work/bin/dynamic" "$work/v.c" &&
    ${CC:-gcc} -O2 -m32 -static -o "$work/bin/i386" "$work/v.c" &&
    ${CC:-gcc} -O2 -static-pie -o "$work/bin/old" "$work/old.c" || { echo "building the stand-ins failed"; exit 2; }

# with_tool OUT FILE MODE: the ZIP with linux/trailmark-inspect replaced by
# FILE (the real one when FILE is "-"), stored with MODE, as OUT.
with_tool() {
    python3 - "$zip" "$name" "$1" "$2" "$3" <<'PY'
import hashlib, sys, zipfile
src, top, out, tool, mode = sys.argv[1:]
entry = top + "/linux/trailmark-inspect"
sums_entry = top + "/SHA256SUMS"
with zipfile.ZipFile(src) as z:
    infos = z.infolist()
    data = {i.filename: z.read(i) for i in infos}
if tool != "-":
    data[entry] = open(tool, "rb").read()
lines = []
for i in infos:
    if i.filename != sums_entry:
        lines.append(hashlib.sha256(data[i.filename]).hexdigest() + "  " + i.filename[len(top) + 1:] + "\n")
data[sums_entry] = "".join(sorted(lines, key=lambda l: l[66:])).encode()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for i in infos:
        info = zipfile.ZipInfo(i.filename, i.date_time)
        info.create_system = 3
        info.external_attr = ((0o100000 | int(mode, 8)) << 16) if i.filename == entry else i.external_attr
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data[i.filename])
PY
}

# The unchanged rebuild passes: the faults below are all that differ.
mkdir "$work/real" && with_tool "$work/real/$name.zip" - 755 || exit 2
sh "$root/tests/release/check_package.sh" "$work/real/$name.zip" "$build" >"$work/real.log" 2>&1 ||
    { echo "FAIL the ZIP rebuilt unchanged does not pass:"; sed 's/^/  /' "$work/real.log"; exit 1; }

while IFS='|' read -r case tool mode reason; do
    mkdir "$work/$case"
    [ "$tool" = - ] || tool=$work/bin/$tool
    with_tool "$work/$case/$name.zip" "$tool" "$mode" || exit 2
    sh "$root/tests/release/check_package.sh" "$work/$case/$name.zip" "$build" >"$work/$case.log" 2>&1
    status=$?
    if [ $status -ne 1 ] || ! grep -qF "FAIL linux/trailmark-inspect $reason" "$work/$case.log"; then
        echo "FAIL $case: not caught as \"$reason\" (exit $status):"; sed 's/^/  /' "$work/$case.log"; fail=1
    fi
done <<EOF
dynamic|dynamic|755|asks for a program interpreter
needs-libraries|dynamic|755|needs libraries
i386|i386|755|is no 64-bit ELF file
other-version|old|755|--version printed: trailmark-inspect 0.0.1
not-executable|-|644|is stored with mode 0o644
EOF
[ $fail -eq 0 ] && echo "check_package.sh catches every fault of linux/trailmark-inspect"
exit $fail
