#!/usr/bin/env bash
# The project's test command: installs what is missing, checks the formatting
# of every C++ source, builds a Debug build (warnings are errors) with
# AddressSanitizer and UndefinedBehaviorSanitizer (halting on the first
# error), runs every test, checks the install, the example and the Debian
# package on a Release build (scripts/check-package.sh), then runs each fuzz
# target for a short while (NABOR_FUZZ_SECONDS, 30 by default; 0 leaves
# fuzzing out).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_TEST_BUILD_DIR:-$root/build-test}"

"$root/scripts/deps.sh"
"$root/scripts/format-check.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNABOR_SANITIZE=ON -DNABOR_TESTS=ON \
  -DNABOR_WERROR=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

# Install, the example against the installed engine, the Debian package.
"$root/scripts/check-package.sh"

fuzz_seconds="${NABOR_FUZZ_SECONDS:-30}"
if [ "$fuzz_seconds" -gt 0 ]; then
  "$root/scripts/fuzz-smoke.sh" "$fuzz_seconds"
fi
