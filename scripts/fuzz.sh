#!/usr/bin/env bash
# Fuzzes the readers: scripts/fuzz.sh [SECONDS] [FORMAT...]
# Builds the libFuzzer targets with Clang in build-fuzz/, seeds each from the
# imports its tests make, runs the targets in parallel for SECONDS each (default
# 60) and reports every crash, timeout or memory blow-up with its reproducer.
# Each target runs in two modes: "steps" (validation and clean-up steps on) and
# "noflags" (no flags; a scene the validator refuses is a finding).
# FORMAT is an extension from fuzz/CMakeLists.txt (default: all of them).
# Environment: VORLIX_FUZZ_JOBS (runs at once, default: all, at most nproc),
# VORLIX_FUZZ_MODES (the modes to run, default "steps noflags"),
# VORLIX_FUZZ_CMAKE_ARGS (extra configure arguments), VORLIX_FUZZ_BUILD_JOBS
# (parallel compile jobs, default nproc), VORLIX_FUZZ_SLOW_OK=1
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
cmake --build "$build" -j"${VORLIX_FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}" "${progs[@]}"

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

read -r -a modes <<<"${VORLIX_FUZZ_MODES:-steps noflags}"
for m in "${modes[@]}"; do
  if [ "$m" != steps ] && [ "$m" != noflags ]; then
    echo "error: unknown fuzz mode '$m' (known: steps noflags)" >&2
    exit 2
  fi
done

# A run is a format in a mode; its corpus, artifacts and logs are named <ext> in
# the steps mode and <ext>-noflags in the other.
run_name() {
  if [ "$2" = steps ]; then echo "$1"; else echo "$1-$2"; fi
}
mode_env() {
  if [ "$1" = noflags ]; then echo "VORLIX_FUZZ_MODE=noflags "; fi
}

run_one() {
  local f=$1 mode=$2 name
  name=$(run_name "$f" "$mode")
  local corpus=$build/fuzz-corpus/$name artifacts=$build/fuzz-artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  local dict=()
  [ -f "fuzz/dict/$f.dict" ] && dict=("-dict=fuzz/dict/$f.dict")
  local limits=(-rss_limit_mb=2048 -timeout=2 -max_len=1048576)
  export VORLIX_FUZZ_MODE=$mode
  # Merging runs each seed in a child that survives crashes and timeouts, so a
  # slow seed is left out instead of ending the run; it also drops duplicates.
  mkdir -p "$build/fuzz-merge/$name"
  "$build/fuzz/fuzz_$f" -merge=1 "${limits[@]}" -artifact_prefix="$build/fuzz-merge/$name/" \
    "$corpus" "$seeds/$f" >"$logs/$name.merge.log" 2>&1 || true
  "$build/fuzz/fuzz_$f" "$corpus" "${dict[@]}" "${limits[@]}" \
    -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 >"$logs/$name.log" 2>&1
}

jobs=${VORLIX_FUZZ_JOBS:-$(nproc)}
echo "Fuzzing ${formats[*]} (${modes[*]}) for ${seconds}s each, $jobs at a time (logs in $logs)"
declare -A pid_of=()
for f in "${formats[@]}"; do
  for m in "${modes[@]}"; do rm -rf "$build/fuzz-artifacts/$(run_name "$f" "$m")"; done
done
for f in "${formats[@]}"; do
  for m in "${modes[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$f" "$m" &
    pid_of[$f $m]=$!
  done
done

failed=0
for f in "${formats[@]}"; do
  for m in "${modes[@]}"; do
    name=$(run_name "$f" "$m")
    label="$f ($m)"
    reproduce="$(mode_env "$m")$build/fuzz/fuzz_$f"
    status=0
    wait "${pid_of[$f $m]}" || status=$?
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$logs/$name.log" | tail -1 || true)
    runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$logs/$name.log" | grep -oE '[0-9]+$' || true)
    mapfile -t found < <(find "$build/fuzz-artifacts/$name" -type f 2>/dev/null)
    if [ "${VORLIX_FUZZ_SLOW_OK:-0}" = 1 ] && [ ${#found[@]} -gt 0 ] &&
      [ -z "$(find "$build/fuzz-artifacts/$name" -type f ! -name 'timeout-*')" ]; then
      echo "slow $label (${cov:-no coverage line}, ${runs:-?} runs): an input took over 2 s"
      for a in "${found[@]}"; do
        echo "     reproduce: $reproduce $a"
      done
    elif [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
      failed=1
      echo "FAIL $label (${cov:-no coverage line}, ${runs:-?} runs): see $logs/$name.log"
      grep -m1 -E 'ERROR: |runtime error:|Validation failed' "$logs/$name.log" | sed 's/^/     /' ||
        tail -n 3 "$logs/$name.log" | sed 's/^/     /'
      for a in "${found[@]}"; do
        echo "     reproduce: $reproduce $a"
      done
    else
      echo "ok   $label (${cov:-no coverage line}, ${runs:-?} runs)"
    fi
  done
done
exit $failed
