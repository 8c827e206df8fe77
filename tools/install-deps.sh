#!/usr/bin/env bash
# Installs, with apt-get, whatever the builds and tests need and this
# machine lacks (Debian bookworm, run as root). Installs nothing when all is
# present. Usage: tools/install-deps.sh [demo|test]
set -euo pipefail

what=${1:-test}
packages=(cmake ninja-build g++ g++-multilib googletest)
if [ "$what" = test ]; then
    packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 zlib1g-dev zlib1g-dev:i386
               clang libclang-rt-14-dev libbenchmark-dev python3)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Any qemu-i386 will do: bookworm's qemu-user-static or backports' qemu-user.
command -v qemu-i386-static >/dev/null || missing+=(qemu-user-static)

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
