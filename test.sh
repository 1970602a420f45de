#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (Clang, in build-test/, warnings as
# errors) and runs every test, then builds the library and the thread test with ThreadSanitizer
# (GCC, in build-tsan/, warnings as errors) and runs that.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# CMake drops every option given with a changed compiler; a build directory made with another
# compiler starts afresh instead.
fresh_if_other_compiler() {
  local dir=$1 compiler
  compiler=$(command -v "$2")
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$compiler" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
}

# Clang builds the sanitizer programs in about half the time and space GCC takes.
fresh_if_other_compiler build-test clang++
cmake -S . -B build-test -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DVORLIX_SANITIZE=ON -DVORLIX_BUILD_BENCH=OFF -DVORLIX_WERROR=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure -j"$(nproc)"

# Concurrent imports under ThreadSanitizer.
cd ..
# GCC here, so that its warnings are errors in one build too; -O1 with line tables is enough
# for the race reports.
fresh_if_other_compiler build-tsan g++
cmake -S . -B build-tsan -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVORLIX_TSAN=ON -DVORLIX_BUILD_BENCH=OFF \
  -DVORLIX_BUILD_TOOLS=OFF -DVORLIX_WERROR=ON >/dev/null
cmake --build build-tsan -j"$(nproc)" --target test_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/test/test_threads
