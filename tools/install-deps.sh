#!/usr/bin/env bash
# The one place that decides what a machine needs to build and run this
# project, and installs what is missing with apt-get (Debian bookworm, amd64,
# as root). tools/demo.sh, tools/test.sh and the Wine tier all call it.
#
#   tools/install-deps.sh demo   cmake, ninja, g++ with 32-bit multilib, qemu-user
#   tools/install-deps.sh test   the demo's, plus MinGW-w64, GoogleTest, zlib
#                                (amd64 and i386), clang with libFuzzer, lld and
#                                llvm (MSVC-ABI tier), Google Benchmark, python3
#                                and Wine
#   tools/install-deps.sh coverage  the test's, plus gcovr (tools/coverage.sh)
#   tools/install-deps.sh wine   qemu-user and Wine, then the binfmt_misc
#                                handler that runs Wine's 32-bit loader; exits
#                                non-zero when the Wine tier cannot run here
#   tools/install-deps.sh mirror prints the apt source entry that backports
#                                would be added beside ("URI|Signed-By")
#
# Every mode takes qemu-user from bookworm-backports (at least 9.1): bookworm's
# own 7.2 cannot start Wine, and the 32-bit AddressSanitizer runtime fails
# under it (README, "Commands"). A machine with 7.2 is moved to the newer one.
# The backports suite is added on the mirror that the machine's apt sources
# already use for bookworm.
#
# With everything in place it installs nothing and takes well under a second.
# Exit status 0 when the machine is ready; otherwise 1 with one line on stderr.
set -uo pipefail

mode=${1:-test}
# Read from elsewhere only by the script's own test.
apt_dir=${TRAILMARK_APT_DIR:-/etc/apt}
LOG=/var/log/trailmark-install.log
QEMU_MIN=1:9.1
# From 9.1 on qemu-user is itself the static build; qemu-user-static is a
# transitional package that keeps the qemu-i386-static name the tests use.
# The three move to backports together: qemu-user 10 breaks the old static one.
QEMU_PKGS=(qemu-user qemu-user-static qemu-user-binfmt)
# g++ brings the static C and C++ libraries (libc6-dev, libstdc++-dev) and
# binutils' readelf: the release's static Linux trailmark-inspect and its check.
DEMO_PKGS=(cmake ninja-build g++ g++-multilib)
WINE_PKGS=(wine wine32:i386 wine64)
# make: the authors' commands in README.txt use CMake's default generator.
# lld-14 (lld-link-14) and llvm-14 (llvm-dlltool-14, llvm-readobj-14): the
# MSVC-ABI tier, with clang-14 as clang-cl (tests/msvc).
TEST_PKGS=("${DEMO_PKGS[@]}" make googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
           zlib1g-dev zlib1g-dev:i386 clang libclang-rt-14-dev libbenchmark-dev python3
           lld-14 llvm-14 "${WINE_PKGS[@]}")

die() {
    echo "install-deps: $*" >&2
    exit 1
}

case $mode in
    demo) packages=("${DEMO_PKGS[@]}") ;;
    test) packages=("${TEST_PKGS[@]}") ;;
    coverage) packages=("${TEST_PKGS[@]}" gcovr) ;;
    wine) packages=("${WINE_PKGS[@]}") ;;
    mirror) ;;
    *) die "usage: tools/install-deps.sh demo|test|coverage|wine|mirror" ;;
esac

# Prints the packages of "$@" that are not installed, one per line.
not_installed() {
    local p q arch
    arch=$(dpkg --print-architecture)
    for p in "$@"; do
        # A bare name asks for the machine's own architecture: queried bare,
        # a package installed for two architectures answers twice. Packages
        # for all architectures answer only bare.
        q=$p
        [[ $p == *:* ]] || { dpkg-query -W "$p:$arch" >/dev/null 2>&1 && q=$p:$arch; }
        [ "$(dpkg-query -W -f='${Status}' "$q" 2>/dev/null)" = "install ok installed" ] || echo "$p"
    done
}

qemu_ok() {
    local p v
    for p in "${QEMU_PKGS[@]}"; do
        v=$(dpkg-query -W -f='${Status}|${Version}' "$p" 2>/dev/null) || return 1
        [ "${v%%|*}" = "install ok installed" ] || return 1
        dpkg --compare-versions "${v#*|}" ge "$QEMU_MIN" || return 1
    done
}

# The first apt source entry that carries the main bookworm suite, as
# "URI|Signed-By" (Signed-By may be empty). Both the deb822 .sources files
# and one-line sources.list entries are read.
bookworm_mirror() {
    local f
    for f in "$apt_dir"/sources.list.d/*.sources; do
        [ -r "$f" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && uri != "" && !found) {
                    print uri "|" signed; found = 1
                }
                types = suites = uri = signed = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:"     { $1 = ""; types = $0 " " }
            tolower($1) == "suites:"    { $1 = ""; suites = $0 " " }
            tolower($1) == "uris:"      { uri = $2 }
            tolower($1) == "signed-by:" { signed = $2 }
            END { flush() }
        ' "$f" | head -n 1
    done | head -n 1 | grep . && return 0
    local lists=()
    for f in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
        [ -r "$f" ] && lists+=("$f")
    done
    [ ${#lists[@]} -gt 0 ] || return 1
    awk '
        $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == "bookworm") { print $i "|"; exit }
        }' "${lists[@]}" | grep .
}

have_backports() {
    grep -rqsw 'bookworm-backports' "$apt_dir"/sources.list "$apt_dir"/sources.list.d/
}

add_backports() {
    local entry uri signed
    entry=$(bookworm_mirror) || die "no bookworm entry in this machine's apt sources to add bookworm-backports beside"
    uri=${entry%%|*}
    signed=${entry#*|}
    [ -n "$signed" ] || signed=/usr/share/keyrings/debian-archive-keyring.gpg
    printf '%s\n' 'Types: deb' "URIs: $uri" 'Suites: bookworm-backports' 'Components: main' \
        "Signed-By: $signed" >"$apt_dir"/sources.list.d/trailmark-backports.sources ||
        die "cannot write $apt_dir/sources.list.d/trailmark-backports.sources"
    echo "install-deps: added bookworm-backports on $uri" >&2
}

install_packages() {
    local missing=() need_qemu=no wanted
    mapfile -t missing < <(not_installed "${packages[@]}")
    qemu_ok || need_qemu=yes
    [ ${#missing[@]} -eq 0 ] && [ $need_qemu = no ] && return 0
    wanted="${missing[*]}"
    [ $need_qemu = no ] || wanted="${wanted:+$wanted }qemu-user>=9.1 (bookworm-backports)"

    [ "$(id -u)" -eq 0 ] || die "missing $wanted; run as root to install"
    # shellcheck disable=SC1091
    . /etc/os-release
    [ "${VERSION_CODENAME:-}" = bookworm ] || die "expects Debian bookworm, found ${VERSION_CODENAME:-unknown}"
    [ "$(dpkg --print-architecture)" = amd64 ] || die "expects an amd64 machine, found $(dpkg --print-architecture)"

    have_backports || add_backports
    dpkg --print-foreign-architectures | grep -qx i386 ||
        dpkg --add-architecture i386 || die "cannot add the i386 architecture"
    export DEBIAN_FRONTEND=noninteractive
    echo "install-deps: installing $wanted (log: $LOG)" >&2
    apt-get -q update >"$LOG" 2>&1 ||
        die "apt-get update failed: is the package mirror reachable? (see $LOG)"
    # Recommends are left out: they would pull in systemd, fonts and X.
    if [ $need_qemu = yes ]; then
        apt-get -q install -y --no-install-recommends -t bookworm-backports "${QEMU_PKGS[@]}" >>"$LOG" 2>&1 ||
            die "installing ${QEMU_PKGS[*]} from bookworm-backports failed (see $LOG)"
        qemu_ok || die "qemu-user is still older than $QEMU_MIN after the install (see $LOG)"
        qemu_fresh=yes
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get -q install -y --no-install-recommends "${missing[@]}" >>"$LOG" 2>&1 ||
            die "installing ${missing[*]} failed (see $LOG)"
    fi
}

# The Wine tier runs Wine's 32-bit loader through a binfmt_misc handler for
# i386 programs: this kernel refuses them. Debian's qemu-user-binfmt leaves
# i386 out on amd64 hosts (it assumes the kernel runs them), but qemu-user
# ships the entry. Its F flag makes the kernel open the interpreter at
# registration, so the handler works inside chroots, and keeps pointing at
# the old binary after an upgrade: hence the re-registration after an install.
register_binfmt() {
    local binfmt=/proc/sys/fs/binfmt_misc conf=/usr/share/qemu/binfmt.d/qemu-i386.conf interp entry
    if [ ! -e $binfmt/register ]; then
        mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null ||
            die "cannot mount binfmt_misc at $binfmt (not permitted in this container?)"
    fi
    [ -r $conf ] || die "$conf is missing (qemu-user too old?)"
    interp=$(cut -d: -f7 $conf)
    entry=$binfmt/qemu-i386
    if [ -e $entry ] && { [ "${qemu_fresh:-no}" = yes ] || ! grep -qx enabled $entry ||
                          ! grep -qx "interpreter $interp" $entry || ! grep -q '^flags: .*F' $entry; }; then
        [ -w $entry ] || die "the qemu-i386 binfmt entry is stale and cannot be replaced; run as root"
        echo -1 >$entry || die "cannot remove the stale qemu-i386 binfmt entry"
    fi
    if [ ! -e $entry ]; then
        [ -w $binfmt/register ] || die "$binfmt/register is not writable; run as root"
        cat $conf >$binfmt/register || die "registering qemu-i386 with binfmt_misc failed"
    fi
    /usr/lib/wine/wine --version 2>/dev/null | grep -q '^wine-' ||
        die "Wine's 32-bit loader does not start through the qemu-i386 binfmt handler"
}

if [ "$mode" = mirror ]; then
    bookworm_mirror || die "no bookworm entry in the apt sources under $apt_dir"
    exit 0
fi
install_packages
command -v qemu-i386-static >/dev/null || die "qemu-i386-static is missing after the install"
if [ "$mode" = wine ]; then
    register_binfmt
    echo "install-deps: Wine tier ready ($(wine --version), $(qemu-i386-static --version | head -n 1))"
fi
exit 0
