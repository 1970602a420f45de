#!/usr/bin/env bash
# Builds the library (Release, in build/) and prints the summary of a model file.
#   ./run.sh [model-file] [-- step,step,...]   import a file (default: the sample model)
#   ./run.sh --bench                          build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORLIX_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

if [ "${1:-}" = "--bench" ]; then
  shift
  for b in build/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
  done
  exit 0
fi

model="${1:-samples/house.obj}"
[ $# -gt 0 ] && shift
exec build/tools/vorlix-info "$model" "$@"
