#!/bin/sh
# Prepare this machine (Debian bookworm, amd64, as root) for the Wine test
# tier: Wine 8 with its 32-bit loader, run through qemu-user from
# bookworm-backports via a binfmt_misc handler for i386 ELF programs.
#
# Why qemu: this kernel does not run 32-bit ELF programs natively ("Exec
# format error"), and bookworm's own qemu 7.2 cannot start Wine's 32-bit
# loader; backports' qemu 10 can.
#
# Safe to run again and again.  Packages are only installed when missing or
# too old; the binfmt handler is (re)registered whenever it is absent or
# stale, since it lives in the kernel and is lost on reboot.  Exit status 0
# when the tier is usable; otherwise non-zero with one line on stderr.

set -u
export DEBIAN_FRONTEND=noninteractive

die() {
    echo "setup.sh: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || die "must run as root"

. /etc/os-release
[ "${VERSION_CODENAME:-}" = bookworm ] ||
    die "expects Debian bookworm, found ${VERSION_CODENAME:-unknown}"
[ "$(dpkg --print-architecture)" = amd64 ] ||
    die "expects an amd64 machine, found $(dpkg --print-architecture)"

# qemu >= 9.1: there qemu-user itself is the static build and the old
# qemu-user-static becomes a transitional package that keeps the
# qemu-i386-static name the 32-bit Linux tests use.
QEMU_MIN=1:9.1
QEMU_PKGS="qemu-user qemu-user-static qemu-user-binfmt"
WINE_PKGS="wine wine32:i386 wine64 gcc-mingw-w64-i686"
LOG=/var/log/trailmark-wine-setup.log

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

qemu_ok() {
    for p in $QEMU_PKGS; do
        installed "$p" || return 1
        v=$(dpkg-query -W -f='${Version}' "$p")
        dpkg --compare-versions "$v" ge "$QEMU_MIN" || return 1
    done
}

wine_ok() {
    for p in $WINE_PKGS; do installed "$p" || return 1; done
}

fresh_install=no
if ! qemu_ok || ! wine_ok; then
    fresh_install=yes
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
            'Suites: bookworm-backports' 'Components: main' \
            'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
            >/etc/apt/sources.list.d/backports.sources ||
            die "cannot write /etc/apt/sources.list.d/backports.sources"
    fi
    dpkg --print-foreign-architectures | grep -qx i386 ||
        dpkg --add-architecture i386 || die "cannot add the i386 architecture"

    echo "setup.sh: installing packages (log: $LOG)"
    apt-get -q update >"$LOG" 2>&1 || die "apt-get update failed (see $LOG)"
    # bookworm's qemu-user-static 7.2 is broken by backports' qemu-user, so
    # the three qemu packages move to backports together.  Recommends are
    # skipped: they would pull in systemd, fonts and X libraries.
    apt-get -q install -y --no-install-recommends -t bookworm-backports \
        $QEMU_PKGS >>"$LOG" 2>&1 ||
        die "installing $QEMU_PKGS from bookworm-backports failed (see $LOG)"
    apt-get -q install -y --no-install-recommends $WINE_PKGS >>"$LOG" 2>&1 ||
        die "installing $WINE_PKGS failed (see $LOG)"
    qemu_ok || die "qemu-user is still older than $QEMU_MIN after install"
fi

# binfmt_misc: mount it if needed (containers and fresh boots may lack it).
BINFMT=/proc/sys/fs/binfmt_misc
if [ ! -e "$BINFMT/register" ]; then
    mount -t binfmt_misc binfmt_misc "$BINFMT" 2>/dev/null ||
        die "cannot mount binfmt_misc at $BINFMT (not permitted in this container?)"
fi
[ -w "$BINFMT/register" ] || die "$BINFMT/register is not writable"

# Debian's qemu-user-binfmt leaves i386 out on amd64 hosts (it assumes the
# kernel runs those natively), but qemu-user ships the entry itself.  Its
# flags are OPF; F makes the kernel open the interpreter at registration, so
# the handler keeps working inside chroots and mount namespaces -- and also
# keeps pointing at the old binary after qemu is upgraded, hence the
# re-registration after any install.
CONF=/usr/share/qemu/binfmt.d/qemu-i386.conf
[ -r "$CONF" ] || die "$CONF missing (qemu-user too old?)"
interp=$(cut -d: -f7 "$CONF")
entry=$BINFMT/qemu-i386
if [ -e "$entry" ]; then
    if [ "$fresh_install" = yes ] ||
       ! grep -qx 'enabled' "$entry" ||
       ! grep -qx "interpreter $interp" "$entry" ||
       ! grep -q '^flags: .*F' "$entry"; then
        echo -1 >"$entry" || die "cannot remove the stale qemu-i386 binfmt entry"
    fi
fi
if [ ! -e "$entry" ]; then
    cat "$CONF" >"$BINFMT/register" || die "registering qemu-i386 with binfmt_misc failed"
fi

# Usable means: the 32-bit Wine loader starts through the handler, and the
# qemu-i386-static name still works for the 32-bit Linux tests.
command -v qemu-i386-static >/dev/null || die "qemu-i386-static is missing"
/usr/lib/wine/wine --version 2>/dev/null | grep -q '^wine-' ||
    die "Wine's 32-bit loader does not start through the qemu-i386 binfmt handler"
echo "setup.sh: ok ($(wine --version), $(qemu-i386-static --version | head -n1))"
