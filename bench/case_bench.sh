#!/usr/bin/env bash
# Case benchmark: whole case executables of a three-phase coupled ladder in
# one electrical subsystem on the sparse path, run in console mode.
#
#   bench/case_bench.sh [--engine BUILD_DIR] [--steps N] [--repeats R]
#                       [--work DIR] [--bytes-per-node B] [--breaker EVERY]
#                       [NODES...]
#
#   --engine   Release engine build folder (default build-bench/; configured
#              as a Release build and its engine targets built when needed)
#   --steps    steps of each run after its first one (default 4000)
#   --repeats  runs of each case; the table shows the least times (default 3)
#   --work     folder of the generated cases (default ENGINE/case-bench)
#   --bytes-per-node
#              memory estimate of a case: B bytes times the node count,
#              plus 100 MiB (default 32768, twice what a sparse
#              subsystem's matrices, factors and arrays take per node)
#   --breaker  a fault breaker in the middle of the ladder, switched every
#              EVERY steps (0: present but always open, the reference
#              without switching); see bench/case_gen.py
#   NODES      sizes to run (default 300 729 3000 9000 30000); each is
#              rounded down to a multiple of three
#
# For each size, bench/case_gen.py writes the case (map file, page file,
# the module's routines and the timing probe bench/case_probe.cpp),
# tools/kalvo-build-case builds it against the engine, and it runs REPEATS
# times in its folder, answering the console dialogue: a start from the
# case files, no snapshot, its map file, one run, the output files
# "ladder" (six channels written every step), no console plot, no
# substitution values. A size whose memory estimate exceeds the memory
# available now (free, less 1 GiB) or three quarters of the machine's
# memory is skipped, and the table says so.
#
# Columns: nodes and branches of the case; setup_s, program start to the
# end of the first step (case input, network set-up, first factorisation);
# us/step, wall time of the run loop from the first step's output pass to
# the last step's, divided by the steps between them (dynamics, network
# solution, output pass and output-file records); klu_us, one klu_solve
# alone on the same matrix in the same process, after the last step;
# ratio, us/step over klu_us; rss_MiB, peak resident memory of the process
# (getrusage at the last step); run_s, wall time of the whole process.
# Times are the least of the repeats, memory the largest.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
engine="$root/build-bench"
steps=4000
repeats=3
work=""
per_node=32768
breaker=""
sizes=()

usage() {
  sed -n '2,42p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --engine) [ $# -ge 2 ] || usage; engine="$2"; shift 2 ;;
    --steps) [ $# -ge 2 ] || usage; steps="$2"; shift 2 ;;
    --repeats) [ $# -ge 2 ] || usage; repeats="$2"; shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work="$2"; shift 2 ;;
    --bytes-per-node) [ $# -ge 2 ] || usage; per_node="$2"; shift 2 ;;
    --breaker) [ $# -ge 2 ] || usage; breaker="$2"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "case_bench.sh: unknown option $1" >&2; usage ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(300 729 3000 9000 30000)
for v in "$steps" "$repeats" "$per_node" ${breaker:+"$breaker"} "${sizes[@]}"; do
  [[ "$v" =~ ^[0-9]+$ ]] || { echo "case_bench.sh: '$v' is not a whole number" >&2; exit 2; }
done
[ "$steps" -ge 2 ] && [ "$repeats" -ge 1 ] || usage

# The engine: a Release build without index checks or sanitizers.
if [ ! -f "$engine/CMakeCache.txt" ]; then
  echo "Configuring a Release engine build in $engine"
  cmake -S "$root" -B "$engine" -DCMAKE_BUILD_TYPE=Release -DKALVO_TESTS=OFF >/dev/null
fi
engine="$(cd "$engine" && pwd)"
cache="$engine/CMakeCache.txt"
if ! grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$cache" ||
   grep -q '^KALVO_INDEX_CHECKS:BOOL=ON$' "$cache" || grep -q '^KALVO_SANITIZE:BOOL=ON$' "$cache"; then
  echo "case_bench.sh: $engine is not a plain Release build" >&2
  exit 1
fi
cmake --build "$engine" -j "${KALVO_JOBS:-4}" --target kalvo_engine kalvo_main >/dev/null
[ -n "$work" ] || work="$engine/case-bench"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

# Memory a case may take: what is available now less 1 GiB, at most three
# quarters of the machine's memory (others work on the machine too).
usable_bytes() {
  free -b | awk '/^Mem:/ { a = $7 - 2^30; t = $2 / 4 * 3; printf "%.0f\n", (a < t ? a : t) }'
}

value() {  # value KEY FILE
  awk -v k="$1" '$1 == k { print $2 }' "$2"
}

rows=()
notes=()
for want in "${sizes[@]}"; do
  nodes=$((want - want % 3))
  if [ "$nodes" -lt 6 ]; then
    notes+=("$want nodes: skipped, a ladder needs at least six nodes")
    continue
  fi
  need=$((per_node * nodes + 100 * 1024 * 1024))
  avail=$(usable_bytes)
  if [ "$need" -gt "$avail" ]; then
    msg=$(awk -v n="$nodes" -v a="$need" -v b="$avail" 'BEGIN {
      printf "%d nodes: skipped, needs about %.1f GiB, %.1f GiB may be used", n, a / 2^30, (b > 0 ? b : 0) / 2^30 }')
    echo "$msg"
    notes+=("$msg")
    continue
  fi
  name="ladder_$nodes"
  dir="$work/$name"
  made=$(python3 "$root/bench/case_gen.py" --steps "$steps" ${breaker:+--breaker "$breaker"} "$nodes" "$dir")
  read -r nodes branches <<<"$made"
  echo "$nodes nodes, $branches branches: building"
  exe=$("$root/tools/kalvo-build-case" --engine "$engine" --name "$name" "$dir")
  best_step="" best_solve="" best_setup="" best_run="" rss=0 order="" nnz_lu="" done_steps=""
  for ((k = 1; k <= repeats; ++k)); do
    rm -f "$dir/bench_timing.txt"
    t0=$(date +%s%N)
    status=0
    (cd "$dir" && printf '0\n0\nladder.map\n1\n1\nladder\n0\n0\n' |
       "$exe" -startup:alone >"run_$k.log" 2>&1) || status=$?
    t1=$(date +%s%N)
    if [ "$status" -ne 0 ] || [ ! -f "$dir/bench_timing.txt" ]; then
      echo "case_bench.sh: the run of $name ended with exit code $status (log: $dir/run_$k.log)" >&2
      exit 1
    fi
    t="$dir/bench_timing.txt"
    run_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    echo "  run $k: $(value step_us "$t") us/step, klu_solve $(value solve_us "$t") us, ${run_s} s"
    best_step=$(awk -v a="$best_step" -v b="$(value step_us "$t")" 'BEGIN { print (a == "" || b < a) ? b : a }')
    best_solve=$(awk -v a="$best_solve" -v b="$(value solve_us "$t")" 'BEGIN { print (a == "" || b < a) ? b : a }')
    best_setup=$(awk -v a="$best_setup" -v b="$(value setup_s "$t")" 'BEGIN { print (a == "" || b < a) ? b : a }')
    best_run=$(awk -v a="$best_run" -v b="$run_s" 'BEGIN { print (a == "" || b < a) ? b : a }')
    kb=$(value maxrss_kb "$t")
    if [ "$kb" -gt "$rss" ]; then rss=$kb; fi
    order=$(value order "$t")
    nnz_lu=$(value nnz_lu "$t")
    done_steps=$(value steps "$t")
  done
  if [ "$order" != "$nodes" ]; then
    echo "case_bench.sh: $name was not solved on the sparse path (slot order '$order')" >&2
    exit 1
  fi
  rows+=("$(awk -v n="$nodes" -v b="$branches" -v s="$done_steps" -v su="$best_setup" -v st="$best_step" \
              -v kl="$best_solve" -v r="$rss" -v lu="$nnz_lu" -v w="$best_run" 'BEGIN {
    printf "%7d %8d %6d %8d %8.3f %9.2f %8.2f %6.2f %8.1f %7.2f", n, b, s, lu, su, st, kl, st / kl, r / 1024, w }')")
done

echo
case_text="Three-phase coupled ladder, one subsystem on the sparse path"
if [ -n "$breaker" ]; then
  if [ "$breaker" -gt 0 ]; then
    case_text+=", fault breaker switched every $breaker steps"
  else
    case_text+=", fault breaker held open"
  fi
fi
echo "$case_text; least of $repeats runs"
printf '%7s %8s %6s %8s %8s %9s %8s %6s %8s %7s\n' \
  nodes branches steps nnz_LU setup_s us/step klu_us ratio rss_MiB run_s
for r in ${rows[@]+"${rows[@]}"}; do echo "$r"; done
for n in ${notes[@]+"${notes[@]}"}; do echo "$n"; done
