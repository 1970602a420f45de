#!/usr/bin/env bash
# Builds the library and every test with Clang at -O2 (Release, warnings as errors) in
# build-clang/ and runs them. An optimising second compiler turns undefined behaviour
# into wrong results that the unoptimised sanitizer build of test.sh may not show.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DVORLIX_BUILD_BENCH=OFF -DVORLIX_WERROR=ON >/dev/null
cmake --build build-clang -j"$(nproc)"
cd build-clang
ctest --output-on-failure -j"$(nproc)"
