#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one of them.
#
#   scripts/fuzz.sh TARGET SECONDS   run TARGET for SECONDS
#   scripts/fuzz.sh --build          configure and build only
#   scripts/fuzz.sh --seeds          write fuzz/corpus/ again with the generator
#
# A run first replays the target's fuzz/regressions/TARGET/ inputs, then
# fuzzes from its seeds in fuzz/corpus/TARGET/. The inputs it finds go to a
# scratch corpus under the build directory, never into the repository; a
# finding is written next to it, and the script then exits non-zero.
# NABOR_FUZZ_BUILD_DIR sets the build directory; extra libFuzzer flags may be
# given in NABOR_FUZZ_FLAGS.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NABOR_FUZZ_BUILD_DIR:-$root/build-fuzz}"

usage() {
  sed -n '5,7s/^#   //p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

build_targets() {
  command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed" >&2; exit 2; }
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNABOR_FUZZ=ON -DNABOR_SANITIZE=ON -DNABOR_TESTS=OFF >/dev/null
  cmake --build "$build" --target nabor_fuzz -j "$(nproc)"
}

[[ $# -ge 1 ]] || usage
case "$1" in
  --build)
    build_targets
    exit 0
    ;;
  --seeds)
    build_targets
    rm -rf "$root/fuzz/corpus"
    "$build/fuzz/fuzz_corpus_generator" "$root/fuzz/corpus"
    exit 0
    ;;
esac
[[ $# -eq 2 && "$2" =~ ^[0-9]+$ ]] || usage
target="$1"
seconds="$2"
build_targets
binary="$build/fuzz/$target"
[[ -x "$binary" ]] || { echo "fuzz.sh: no fuzz target $target in $build/fuzz" >&2; exit 2; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
flags=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
dictionary="$root/fuzz/$target.dict"
[[ -f "$dictionary" ]] && flags+=("-dict=$dictionary")
# shellcheck disable=SC2206
flags+=(${NABOR_FUZZ_FLAGS:-})

scratch="$build/fuzz-runs/$target"
mkdir -p "$scratch/corpus" "$scratch/findings"

# A regression that still fails is reported, and the fuzzing goes on.
replay_status=0
regressions="$root/fuzz/regressions/$target"
if compgen -G "$regressions/*" >/dev/null; then
  echo "== $target: replaying $regressions"
  # One by one: the fuzzer stops at the first input that fails.
  for input in "$regressions"/*; do
    status=0
    "$binary" "${flags[@]}" -artifact_prefix="$scratch/findings/" "$input" >"$scratch/replay.log" 2>&1 ||
      status=$?
    if [[ $status -ne 0 ]]; then
      replay_status=$status
      grep -m1 -E 'invariant broken|runtime error|ERROR:' "$scratch/replay.log" >&2 || true
      echo "== $target: regression $(basename "$input") still fails" >&2
    fi
  done
fi

cp -f "$root/fuzz/corpus/$target"/* "$scratch/corpus/" 2>/dev/null || true
echo "== $target: fuzzing for $seconds s (scratch corpus $scratch/corpus)"
status=0
"$binary" "${flags[@]}" -max_total_time="$seconds" -artifact_prefix="$scratch/findings/" \
  "$scratch/corpus" 2>&1 | tee "$scratch/last-run.log" || status=$?
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/last-run.log" | tail -1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$scratch/last-run.log" | tail -1)
if [[ -z "$executions" ]]; then
  # Fork mode prints no final statistics; its last status line has the count
  # and the time.
  last=$(grep -E '^#[0-9]+: ' "$scratch/last-run.log" | tail -1 || true)
  executions=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
  elapsed=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$last")
  [[ -n "$executions" && -n "$elapsed" && "$elapsed" -gt 0 ]] && rate=$((executions / elapsed))
fi
echo "== $target: ${executions:-?} executions, ${rate:-?} exec/s, exit status $status"
if [[ $status -ne 0 ]]; then
  echo "== $target: FINDING, see $scratch/findings/ and $scratch/last-run.log" >&2
  exit "$status"
fi
exit "$replay_status"
