#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the program's parsers (tests/fuzz) with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, and
# runs each for the given number of seconds (20 by default), starting from
# a copy of its seed corpus so the repository's corpus stays as it is.
# Exits non-zero when a harness finds a crash; the crashing input is left in
# build-fuzz/crashes/<harness>/.
# Usage: scripts/fuzz.sh [seconds-per-harness]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
# A fixed seed makes a run repeatable: the same inputs in the same order on
# every machine (a faster one only gets further). FUZZ_SEED=0 draws one.
seed="${FUZZ_SEED:-1}"
bash scripts/install-deps.sh --tests
build_dir=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVANE_FUZZ=ON -DTRELVANE_TESTS=OFF -DTRELVANE_BENCHMARKS=OFF
cmake --build "$build_dir" --target fuzz_harnesses --parallel "$(nproc)"

# Harness and the longest input it is given.
harnesses=(
  "fuzzymatch 512"
  "commandline 256"
  "settings 2048"
  "layoutfile 16384"
  "imageload 32768"
)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for entry in "${harnesses[@]}"; do
  read -r name max_len <<<"$entry"
  corpus="$scratch/$name"
  crashes="$build_dir/crashes/$name"
  rm -rf "$crashes"
  mkdir -p "$corpus" "$crashes"
  cp -r "tests/fuzz/corpus/$name/." "$corpus/"
  echo "== fuzz_$name: $seconds s"
  if ! QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp:print_suppressions=0" \
      "$build_dir/tests/fuzz/fuzz_$name" "$corpus" \
      -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=30 -seed="$seed" \
      -artifact_prefix="$crashes/" -print_final_stats=1; then
    echo "fuzz_$name found a crash: $(ls "$crashes")" >&2
    status=1
  fi
done
exit "$status"
