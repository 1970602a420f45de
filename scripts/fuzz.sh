#!/usr/bin/env bash
# Fuzzes the readers: scripts/fuzz.sh [SECONDS] [FORMAT...]
# Builds the libFuzzer targets with Clang in build-fuzz/, seeds each from the
# imports its tests make, runs the targets in parallel for SECONDS each (default
# 60) and reports every crash, timeout or memory blow-up with its reproducer.
# FORMAT is an extension from fuzz/CMakeLists.txt (default: all of them).
# Environment: VORLIX_FUZZ_JOBS (targets at once, default: all, at most nproc),
# VORLIX_FUZZ_CMAKE_ARGS (extra configure arguments), VORLIX_FUZZ_SLOW_OK=1
# (timeouts are reported but do not fail the run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

build=$root/build-fuzz
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVORLIX_FUZZ=ON -DVORLIX_BUILD_TESTS=ON -DVORLIX_BUILD_BENCH=OFF -DVORLIX_BUILD_TOOLS=OFF \
  ${VORLIX_FUZZ_CMAKE_ARGS:-} >/dev/null

declare -A program=()
known=()
while read -r ext prog; do
  [ -n "$ext" ] || continue
  program[$ext]=$prog
  known+=("$ext")
done <"$build/fuzz/formats.txt"

formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=("${known[@]}")
for f in "${formats[@]}"; do
  if [ -z "${program[$f]:-}" ]; then
    echo "error: no fuzz target for '$f' (known: ${known[*]})" >&2
    exit 2
  fi
done

targets=()
progs=()
for f in "${formats[@]}"; do
  targets+=("fuzz_$f")
  read -r -a seeding <<<"${program[$f]}"
  progs+=("${seeding[@]}")
done
mapfile -t progs < <(printf '%s\n' "${progs[@]}" | sort -u)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" "${progs[@]}"

# Seeds: every buffer the tests import, kept by extension, plus the data files.
seeds=$build/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds"
# The fuzz build links the sanitizer runtime statically, so the tests' failing
# operator new reaches the C++ library's instead of the sanitizer's: its
# allocations would look mismatched to their deletes.
for p in "${progs[@]}"; do
  (cd "$build/test" && VORLIX_SEED_DIR=$seeds ASAN_OPTIONS=detect_leaks=0:alloc_dealloc_mismatch=0 \
    "./$p" --gtest_brief=1 >"$build/seed-$p.log" 2>&1) ||
    echo "warning: $p failed while writing seeds (see $build/seed-$p.log)" >&2
done
for f in "${formats[@]}"; do
  mkdir -p "$seeds/$f"
  find test/data -type f -iname "*.$f" -exec cp {} "$seeds/$f/" \;
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
logs=$build/fuzz-logs
mkdir -p "$logs"

run_one() {
  local f=$1
  local corpus=$build/fuzz-corpus/$f artifacts=$build/fuzz-artifacts/$f/
  mkdir -p "$corpus" "$artifacts"
  local dict=()
  [ -f "fuzz/dict/$f.dict" ] && dict=("-dict=fuzz/dict/$f.dict")
  local limits=(-rss_limit_mb=2048 -timeout=2 -max_len=1048576)
  # Merging runs each seed in a child that survives crashes and timeouts, so a
  # slow seed is left out instead of ending the run; it also drops duplicates.
  mkdir -p "$build/fuzz-merge/$f"
  "$build/fuzz/fuzz_$f" -merge=1 "${limits[@]}" -artifact_prefix="$build/fuzz-merge/$f/" \
    "$corpus" "$seeds/$f" >"$logs/$f.merge.log" 2>&1 || true
  "$build/fuzz/fuzz_$f" "$corpus" "${dict[@]}" "${limits[@]}" \
    -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 >"$logs/$f.log" 2>&1
}

jobs=${VORLIX_FUZZ_JOBS:-$(nproc)}
echo "Fuzzing ${formats[*]} for ${seconds}s each, $jobs at a time (logs in $logs)"
for f in "${formats[@]}"; do rm -rf "$build/fuzz-artifacts/$f"; done
declare -A pid_of=()
for f in "${formats[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$f" &
  pid_of[$f]=$!
done

failed=0
for f in "${formats[@]}"; do
  status=0
  wait "${pid_of[$f]}" || status=$?
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$logs/$f.log" | tail -1 || true)
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$logs/$f.log" | grep -oE '[0-9]+$' || true)
  mapfile -t found < <(find "$build/fuzz-artifacts/$f" -type f 2>/dev/null)
  if [ "${VORLIX_FUZZ_SLOW_OK:-0}" = 1 ] && [ ${#found[@]} -gt 0 ] &&
    [ -z "$(find "$build/fuzz-artifacts/$f" -type f ! -name 'timeout-*')" ]; then
    echo "slow $f (${cov:-no coverage line}, ${runs:-?} runs): an input took over 2 s"
    for a in "${found[@]}"; do
      echo "     reproduce: $build/fuzz/fuzz_$f $a"
    done
  elif [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    failed=1
    echo "FAIL $f (${cov:-no coverage line}, ${runs:-?} runs): see $logs/$f.log"
    grep -m1 -E 'ERROR: |runtime error:' "$logs/$f.log" | sed 's/^/     /' ||
      tail -n 3 "$logs/$f.log" | sed 's/^/     /'
    for a in "${found[@]}"; do
      echo "     reproduce: $build/fuzz/fuzz_$f $a"
    done
  else
    echo "ok   $f (${cov:-no coverage line}, ${runs:-?} runs)"
  fi
done
exit $failed
