#!/usr/bin/env bash
# Which apt source entry tools/install-deps.sh adds bookworm-backports beside:
# one case per shape of apt sources a Debian machine may have.
#   tests/setup/mirror_test.sh
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case NAME EXPECTED FILE=CONTENT...: EXPECTED is the printed entry, or
# "refused" when no bookworm entry exists.
case_() {
    local name=$1 expected=$2 dir=$work/$1 got
    shift 2
    mkdir -p "$dir/sources.list.d"
    for file in "$@"; do printf '%b' "${file#*=}" >"$dir/${file%%=*}"; done
    got=$(TRAILMARK_APT_DIR=$dir bash "$root/tools/install-deps.sh" mirror 2>/dev/null) || got=refused
    if [ "$got" = "$expected" ]; then
        echo "ok   $name"
    else
        echo "FAIL $name: expected '$expected', got '$got'"
        failed=1
    fi
}

main='Types: deb\n# a comment inside the entry\nURIs: file:/srv/mirror-main\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
security='Types: deb\nURIs: file:/srv/mirror-security\nSuites: bookworm-security\nComponents: main\n'

case_ deb822-security-file-first "file:/srv/mirror-main|/usr/share/keyrings/debian-archive-keyring.gpg" \
    "sources.list.d/a.sources=$security" "sources.list.d/debian.sources=$main"
case_ deb822-two-entries-one-file "file:/srv/mirror-main|/usr/share/keyrings/debian-archive-keyring.gpg" \
    "sources.list.d/debian.sources=$security\n$main"
case_ deb822-source-packages-only-skipped "file:/srv/mirror-bin|" \
    "sources.list.d/debian.sources=Types: deb-src\nURIs: file:/srv/mirror-src\nSuites: bookworm\n\nTypes: deb\nURIs: file:/srv/mirror-bin\nSuites: bookworm\n"
case_ one-line-with-options "file:/srv/mirror-line|" \
    "sources.list=deb [arch=amd64 signed-by=/k.gpg] file:/srv/mirror-line bookworm main\n"
case_ one-line-plain-after-updates "file:/srv/mirror-plain|" \
    "sources.list=# deb file:/srv/mirror-old bookworm main\ndeb file:/srv/mirror-plain bookworm-updates main\ndeb file:/srv/mirror-plain bookworm main contrib\n"
case_ no-bookworm-entry refused \
    "sources.list=deb file:/srv/mirror-trixie trixie main\n" "sources.list.d/x.sources=$security"
case_ no-sources-at-all refused

exit $failed
