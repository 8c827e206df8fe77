#!/bin/sh
# Prepares this machine (Debian bookworm, amd64, as root) for the Wine test
# tier: qemu-user >= 9.1 from bookworm-backports, Wine 8, and the binfmt_misc
# handler that runs Wine's 32-bit loader through qemu. tools/install-deps.sh
# decides this for the whole project; this name stays for the tier's users.
# Safe to run again and again; exit status 0 when the tier is usable,
# otherwise non-zero with one line on stderr.
exec bash "$(dirname "$0")/../install-deps.sh" wine
