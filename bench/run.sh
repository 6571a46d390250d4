#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all. Installs fzf and fzy
# (the yardsticks of the fuzzy benchmarks) from Debian's packages when missing.
# Usage: bench/run.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build-bench}"
bash "$root/scripts/install-deps.sh"
for yardstick in fzf fzy; do
  if ! command -v "$yardstick" >/dev/null 2>&1; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "$yardstick"
  fi
done
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
for bench in "$build_dir"/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
