#!/usr/bin/env bash
# Builds the fuzz targets of every input reader (clang-14, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each for a number of seconds on a fresh copy of its seed corpus.
#   bash scripts/fuzz.sh [seconds per target] [target ...]
# Targets: leda sif edge_list alignment similarity_csv similarity_dense similarity_sparse
# population checkpoint pair_file (default: all). FUZZ_JOBS targets run at once (default 4).
# Fails when a target finds a crash, a leak, a hang or a wrong result; the
# input that shows it is kept in build-fuzz/run/<target>/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(leda sif edge_list alignment similarity_csv similarity_dense
  similarity_sparse population checkpoint pair_file)
jobs=${FUZZ_JOBS:-4}
build=build-fuzz
run=$build/run

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF \
  -DTARVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_all

# The targets carry their own sanitizer settings; settings from the
# environment would replace them.
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# Runs one target; its log, working corpus and findings stay in $run/<target>.
fuzz_one() {
  local t=$1 dir=$run/$1
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/tmp"
  cp fuzz/corpus/"$t"/* "$dir/corpus/"
  local status=0
  TMPDIR=$PWD/$dir/tmp nice -n 10 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
    -timeout=10 -print_final_stats=1 -dict=fuzz/tarvo.dict -artifact_prefix="$dir/findings/" \
    "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

echo "fuzzing ${targets[*]} for ${seconds} s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  dir=$run/$t
  status=$(cat "$dir/status" 2>/dev/null || echo missing)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  printf '%-18s status %-4s runs %-9s exec/s %s\n' "$t" "$status" "${execs:-?}" "${rate:-?}"
  if [ "$status" != 0 ]; then
    failed=1
    echo "---- $t: last lines of $dir/log"
    tail -n 60 "$dir/log"
    ls -l "$dir/findings"
  fi
done
exit "$failed"
