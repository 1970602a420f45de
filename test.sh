#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (in build-test/, warnings as errors)
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON -DVORLIX_BUILD_BENCH=OFF -DVORLIX_WERROR=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)"
