#!/usr/bin/env bash
# The main job: builds trailmark.so and the example section plugin for
# 32-bit Linux and runs the end-to-end demo in the simulated host under
# qemu-i386. Builds only the demo (preset "demo"): none of the tests'
# dependencies are needed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j2 --target trailmark_demo >/dev/null
qemu-i386-static build/demo/examples/demo/trailmark_demo
