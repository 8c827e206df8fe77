#!/usr/bin/env bash
# The main job: builds trailmark.so and the example section plugin for
# 32-bit Linux and runs the end-to-end demo in the simulated host under
# qemu-i386.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh demo
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j2 --target trailmark_demo >/dev/null
ASAN_OPTIONS=detect_leaks=0 qemu-i386-static build/linux32/tests/host/trailmark_demo
