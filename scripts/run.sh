#!/usr/bin/env bash
# Installs what is missing, builds Trelvane and starts it in the current directory
# (the data files live in the working directory).
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_BENCHMARKS=OFF
cmake --build "$root/build" --parallel "$(nproc)" --target trelvane
cd "$here"
exec "$root/build/trelvane" "$@"
