#!/usr/bin/env bash
# Compares the fuzzy ranking with `fzf --filter` over the same million records.
# Installs fzf from Debian's packages when it is missing, builds bench_fuzzy
# and runs it. Usage: bench/fuzzy_vs_fzf.sh [build-dir] [benchmark options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

if ! command -v fzf >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y fzf
fi
echo "fzf $(fzf --version)"

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target bench_fuzzy
"$build_dir/bench/bench_fuzzy" "$@"
