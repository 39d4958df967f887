#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS (default 30), one after
# the other; exits non-zero when any of them reports a finding.
#
#   scripts/fuzz-smoke.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_FUZZ_BUILD_DIR:-$root/build-fuzz}"
export NABOR_FUZZ_BUILD_DIR="$build"
seconds="${1:-30}"

"$root/scripts/fuzz.sh" --build
failed=()
ran=0
for binary in "$build"/fuzz/fuzz_*; do
  target="$(basename "$binary")"
  [[ -x "$binary" && "$target" != fuzz_corpus_generator ]] || continue
  ran=$((ran + 1))
  "$root/scripts/fuzz.sh" "$target" "$seconds" || failed+=("$target")
done
if [[ $ran -eq 0 ]]; then
  echo "fuzz-smoke: no fuzz targets were built" >&2
  exit 1
fi
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz-smoke: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: $ran targets ran for $seconds s each without a finding"
