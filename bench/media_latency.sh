#!/usr/bin/env bash
# Runs the player benchmark on a virtual X display, with the real video
# output: press play to first frame, and closing a dossier while it plays.
# Usage: bench/media_latency.sh [build-dir] [screenshot.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$root/build-bench}"
shot="${2:-}"
if [ ! -x "$build_dir/bench/bench_media" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build_dir" --target bench_media
fi
export QT_QPA_PLATFORM=xcb
# Sound goes to a null device, as on a machine whose sound card is silent.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
echo 'pcm.!default { type null }' >"$home/.asoundrc"
export HOME="$home"
[ -n "$shot" ] && export TRELVANE_MEDIA_SHOT="$shot"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/bench/bench_media"
