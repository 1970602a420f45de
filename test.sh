#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (in build-test/, warnings as errors)
# and runs every test, then builds the library and the thread test with ThreadSanitizer (in
# build-tsan/) and runs that.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON -DVORLIX_BUILD_BENCH=OFF -DVORLIX_WERROR=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)"

# Concurrent imports under ThreadSanitizer.
cd ..
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLIX_TSAN=ON -DVORLIX_BUILD_BENCH=OFF \
  -DVORLIX_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target test_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/test/test_threads
