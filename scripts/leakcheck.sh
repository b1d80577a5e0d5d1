#!/usr/bin/env bash
# Complete runs under LeakSanitizer (the AddressSanitizer build): loading,
# multi-threaded search, snapshots, every output, with a node comparison
# file in every form and an initial population. Fails on any leak or other
# sanitizer report.
#   bash scripts/leakcheck.sh        build in build-asan/ (shared with scripts/test.sh asan)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${TARVO_LEAK_BUILD:-build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DTARVO_WERROR=ON -DTARVO_SANITIZE=address,undefined \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$dir" -j "$jobs" --target tarvo

# A leak report ends the run with status 23, apart from the 1 of a refusal.
export ASAN_OPTIONS="detect_leaks=1:exitcode=23:abort_on_error=0"
export LSAN_OPTIONS="exitcode=23"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local name=$1
  shift
  local status=0
  "$dir/tarvo" "$@" -o "$work/$name" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if [ "$status" -ne 0 ] || grep -qE 'Sanitizer|runtime error' "$work/$name.err"; then
    echo "leakcheck: run $name ended with status $status:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  for f in final_stats.txt final_alignment.txt final_visualize.sif; do
    [ -f "$work/${name}_$f" ] || { echo "leakcheck: run $name wrote no ${name}_$f" >&2; exit 1; }
  done
}

# LEDA networks, dense similarity matrix, snapshots, four workers.
run dense -G examples/network1.gw -H examples/network2.gw -m S3 -p 30 -n 30 -t 4 -f 5 \
  -d examples/similarity.txt -a 0.5
# SIF networks seeded from the first run's alignments (fewer files than
# members: the rest are random), snapshots, four workers.
printf '%s\n' dense_final_alignment.txt dense_S3_30_30_0.txt > "$work/list.txt"
run seeded -G examples/network1.sif -H examples/network2.sif -m EC -p 12 -n 20 -t 4 -f 4 \
  -i "$work/list.txt"
# Edge lists and a name/name/value similarity file, on one thread and on
# more threads than members.
printf 'a b\nb c\nc d\nd a\na c\n' > "$work/g.txt"
printf 'p q\nq r\nr s\ns p\np r\nr t\nt p\n' > "$work/h.txt"
for a in a b c d; do for x in p q r s t; do echo "$a,$x,0.$((RANDOM % 10))"; done; done > "$work/sim.csv"
printf 'a p\nb q\nc r\nd s\n' > "$work/seed.txt"
printf 'seed.txt\n' > "$work/seed.lst"
run csv1 -G "$work/g.txt" -H "$work/h.txt" -m ICS -p 6 -n 10 -f 2 -d "$work/sim.csv" -a 0.3 \
  -i "$work/seed.lst"
run csv9 -G "$work/g.txt" -H "$work/h.txt" -m S3 -p 5 -n 10 -t 9 -d "$work/sim.csv" -a 0.7
# Sparse similarity by name, with a scale, from the example pair.
run sparse -G examples/network1.txt -H examples/network2.sif -m S3 -p 20 -n 10 -t 4 \
  --similarity examples/similarity_pairs.txt --similarity-scale max -a 0.5
# The memetic mode, with its greedy start, the local search's worker states
# and node scores from the sparse file.
run memetic -G examples/network1.gw -H examples/network2.gw -m S3 -p 12 -n 3 -t 4 \
  --local-search --similarity examples/similarity_pairs.txt -a 0.5
# A seeded run stopped after its first generation, with its checkpoint, and
# its resume from that checkpoint.
run stopped -G examples/network1.gw -H examples/network2.gw -m S3 -p 20 -n 10 -t 3 -f 5 \
  --seed 2 --time-limit 0.000001
run resumed -G examples/network1.gw -H examples/network2.gw -m S3 -p 20 -n 10 -t 2 -f 5 \
  --seed 2 --resume "$work/stopped_checkpoint"
# A seeded run stopped by SIGTERM during its search (it writes its
# checkpoint and final files and exits with 143), and its resume.
stop_run() {
  local name=$1
  shift
  local status=0
  "$dir/tarvo" "$@" -o "$work/$name" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  sleep 2
  kill -TERM "$pid"
  wait "$pid" || status=$?
  if [ "$status" -ne 143 ] || grep -qE 'Sanitizer|runtime error' "$work/$name.err" ||
     [ ! -f "$work/${name}_checkpoint" ]; then
    echo "leakcheck: stopped run $name ended with status $status:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
}
stop_run term -G examples/network1.gw -H examples/network2.gw -m S3 -p 20 -n 2000000 -t 3 -f 4 \
  --seed 6
run term -G examples/network1.gw -H examples/network2.gw -m S3 -p 20 -n 2000000 -t 2 -f 4 \
  --seed 6 --resume "$work/term_checkpoint" --time-limit 1
echo "leakcheck: no leaks"
