#!/usr/bin/env bash
# Installs what is missing, builds Trelvane (without its tests) and starts it
# from the current directory, with the arguments given.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_BENCHMARKS=OFF -DTRELVANE_TESTS=OFF
cmake --build "$root/build" --parallel "$(nproc)" --target trelvane
cd "$here"
exec "$root/build/trelvane" "$@"
