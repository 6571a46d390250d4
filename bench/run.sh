#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all. Installs the yardsticks
# (fzf, fzy, vipsthumbnail, GNU time, img2pdf, mogrify) from Debian's packages when missing.
# Usage: bench/run.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build-bench}"
bash "$root/scripts/install-deps.sh"
# Yardsticks: fzf and fzy (fuzzy filtering), vipsthumbnail (thumbnails); GNU
# time measures the peak memory of the thumbnail runs.
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
for tool in fzf:fzf fzy:fzy vipsthumbnail:libvips-tools /usr/bin/time:time img2pdf:img2pdf mogrify:imagemagick; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${tool#*:}"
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
