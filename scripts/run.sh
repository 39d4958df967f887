#!/usr/bin/env bash
# Installs what is missing, builds the Release programs and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_RUN_BUILD_DIR:-$root/build-release}"

"$root/scripts/deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNABOR_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

"$build/tools/torvik/torvik" --version
"$build/tools/torvik/torvik" --help
