#!/usr/bin/env bash
# Per-step cost of a line shared between two engine processes over loopback
# TCP: the kni_end case run as server end and client end (one conductor,
# 100 ohm, 1 ms) for many steps, against the server case with the same line
# kept in one process; then the bare round trip of the same message sizes
# (kalvo_bench_kni_roundtrip). Least of three runs each. The processes run in
# lock step, so the wall time of the pair also holds the client's own step;
# the processor time of the server process against the one-process run is
# what the exchange itself adds to a step.
#
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKALVO_BENCH=ON
#   cmake --build build-bench -j4 --target kalvo_case_kni_end kalvo_bench_kni_roundtrip
#   bench/kni_bench.sh build-bench [steps]
set -euo pipefail
build="$(cd "${1:-build-bench}" && pwd)"
steps="${2:-40000}"
here="$(cd "$(dirname "$0")" && pwd)"
case_dir="$build/tests/cases/kni_end"
exe="$case_dir/kalvo_case_kni_end"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
finish=$(python3 -c "print($steps * 50e-6)")

make_end() {  # folder end-type
  mkdir -p "$1"
  sed -e "s/FINISH_TIME = 3.0E-3/FINISH_TIME = $finish/" -e "s/PRINT_STEP = 50.0E-6/PRINT_STEP = 1.0/" \
    "$case_dir/server.map" > "$1/kni.map"
  if [ "$2" = 2 ]; then
    sed -i -e 's|^1 1 /$|1 2 /|' "$1/kni.map"
    printf 'DATADSD:\nDATADSO:\nENDPAGE:\n' > "$1/KniEnd.dta"
  elif [ "$2" = 0 ]; then
    # Both ends in this process: the far end is node 2 of subsystem 1.
    python3 - "$1/kni.map" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
s = s.replace("NODES = 1\n", "NODES = 2\n", 1)
s = s.replace("SUBSYSDIM:\n1  1\n", "SUBSYSDIM:\n1  2\n")
s = s.replace("1 1 /\n1 1 0 0 0 0 /\n", "1 0 /\n1 1 0 0 0 0 /\n1 2 0 0 0 0 /\n")
open(p, "w").write(s)
PY
    cp "$case_dir/KniEnd.dta" "$1/"
  else
    cp "$case_dir/KniEnd.dta" "$1/"
  fi
  printf '1 0 0 0 50.0 50.0 100.0 1.0E-9 0.0 /\n0 0 1.0 100.0 0.0 0.0 1.0 /\n' > "$1/kni1.tlo"
}

run_end() {  # folder port: processor time (user + system, s) in folder/cpu
  (cd "$1" && printf '0\n0\nkni.map\n1\n1\nkni\n0\n0\n%s\n' "$2" |
     /usr/bin/time -f "%U %S" -o cpu "$exe" -v5 -standalone > console.out 2>&1)
}
cpu_of() { awk '{print $1 + $2}' "$1/cpu"; }

seconds() { python3 -c "import time; print(time.monotonic())"; }

best_pair=""
best_local=""
best_server_cpu=""
best_local_cpu=""
for k in 1 2 3; do
  make_end "$work/a$k" 1
  make_end "$work/b$k" 2
  make_end "$work/l$k" 0
  port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
  t0=$(seconds)
  run_end "$work/a$k" "$port" &
  run_end "$work/b$k" "$port"
  wait
  t1=$(seconds)
  run_end "$work/l$k" 0
  t2=$(seconds)
  pair=$(python3 -c "print(($t1 - $t0) / $steps * 1e6)")
  local_=$(python3 -c "print(($t2 - $t1) / $steps * 1e6)")
  server_cpu=$(python3 -c "print($(cpu_of "$work/a$k") / $steps * 1e6)")
  local_cpu=$(python3 -c "print($(cpu_of "$work/l$k") / $steps * 1e6)")
  best_server_cpu=$(python3 -c "print(min($server_cpu, ${best_server_cpu:-1e99}))")
  best_local_cpu=$(python3 -c "print(min($local_cpu, ${best_local_cpu:-1e99}))")
  best_pair=$(python3 -c "print(min([x for x in [$pair, ${best_pair:-1e99}]]))")
  best_local=$(python3 -c "print(min([x for x in [$local_, ${best_local:-1e99}]]))")
done
echo "steps: $steps"
printf 'two processes, shared line: %.2f us per step\n' "$best_pair"
printf 'one process, local line:    %.2f us per step\n' "$best_local"
printf 'wall time added:            %.2f us per step (both processes in lock step)\n' "$(python3 -c "print($best_pair - $best_local)")"
printf 'server process, processor:  %.2f us per step\n' "$best_server_cpu"
printf 'local line, processor:      %.2f us per step\n' "$best_local_cpu"
printf 'processor time the exchange adds to the server: %.2f us per step\n' \
  "$(python3 -c "print($best_server_cpu - $best_local_cpu)")"
"$build/bench/kalvo_bench_kni_roundtrip" --benchmark_min_time=0.5 2>/dev/null | grep kni/
