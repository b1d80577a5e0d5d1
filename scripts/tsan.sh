#!/usr/bin/env bash
# Builds tarvo and its tests with ThreadSanitizer (gcc, in build-tsan/),
# runs the whole test suite and multi-threaded runs on the example networks,
# and fails on any report.
#   bash scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-tsan
jobs=$(nproc 2>/dev/null || echo 2)
# The compiler is chosen when the directory is first configured.
CXX=${CXX:-g++} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_SANITIZE=thread -DTARVO_WERROR=ON -DTARVO_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"

# A report ends the process with status 66, which no test and no run expects.
# Every worker draws from a generator of its own, so no suppression is
# needed.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

# MatrixAllocationFailure caps the address space, which the sanitizer's own
# runtime then cannot map: it tests allocation failure, not threads.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E '^CarrierTest\.MatrixAllocationFailure$'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Several workers through every parallel phase: evaluation, offspring, with
# and without node scores, from a random and from a read population.
run() {
  local name=$1
  shift
  if ! "$dir/tarvo" "$@" -o "$work/$name" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "tsan: run $name failed:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  if grep -q 'ThreadSanitizer' "$work/$name.err"; then
    cat "$work/$name.err" >&2
    exit 1
  fi
}
run plain -G examples/network1.gw -H examples/network2.gw -m S3 -p 60 -n 40 -t 4 -f 4
run similarity -G examples/network1.gw -H examples/network2.gw -m EC -p 40 -n 30 -t 4 \
  -d examples/similarity.txt -a 0.6
run sparse -G examples/network1.sif -H examples/network2.txt -m S3 -p 40 -n 30 -t 4 \
  --similarity examples/similarity_pairs.txt -a 0.5
printf '%s\n' plain_final_alignment.txt plain_S3_60_40_20.txt > "$work/list.txt"
run seeded -G examples/network1.gw -H examples/network2.gw -m ICS -p 30 -n 30 -t 7 -e 0.2 \
  -i "$work/list.txt"
# The memetic mode: greedy start and local search in every worker, unseeded
# (each member's stream seeded from the main generator, each offspring's
# from its worker's) and seeded, with node scores from the sparse file, and
# from a random start.
run memetic -G examples/network1.gw -H examples/network2.gw -m S3 -p 16 -n 4 -t 4 \
  --local-search
run memetic_sparse -G examples/network1.gw -H examples/network2.gw -m S3 -p 12 -n 3 -t 5 \
  --local-search --seed 2 --similarity examples/similarity_pairs.txt -a 0.5
run memetic_random -G examples/network1.gw -H examples/network2.gw -m ICS -p 8 -n 3 -t 3 \
  --local-search --init random --local-search-moves 20000
# Keyed streams per offspring, a checkpoint after every generation, a resume.
run streams -G examples/network1.gw -H examples/network2.gw -m S3 -p 40 -n 20 -t 6 -f 2 \
  --seed 4 --checkpoint-every 0.000001 --time-limit 0.000001
run streams -G examples/network1.gw -H examples/network2.gw -m S3 -p 40 -n 20 -t 5 -f 2 \
  --seed 4 --resume "$work/streams_checkpoint"
# A run stopped by SIGTERM while its workers run: status 143, no report.
"$dir/tarvo" -G examples/network1.gw -H examples/network2.gw -m S3 -p 40 -n 2000000 -t 4 \
  --seed 9 -o "$work/term" >"$work/term.out" 2>"$work/term.err" &
pid=$!
sleep 2
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 143 ] || grep -q 'ThreadSanitizer' "$work/term.err"; then
  echo "tsan: stopped run ended with status $status:" >&2
  cat "$work/term.err" >&2
  exit 1
fi
echo "tsan: no reports"
