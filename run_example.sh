#!/usr/bin/env bash
# Builds the engine (release build in build/) and runs the example case in
# console mode ("-startup:alone") in build/example-run/, with the answers to
# the start-up dialogue fed to it: a start from the case files, no snapshot,
# the map file example.map, one run, the output files "example", the console
# plot, no substitution values. Then tells where the output files are.
# With arguments, runs the example case with those arguments instead (for
# example -v5 -port N -locale english-us to reach a front end).
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts_common.sh
kalvo_need_packages
kalvo_build build -DCMAKE_BUILD_TYPE=Release -DKALVO_TESTS=OFF
if [ $# -gt 0 ]; then
  cd build/case
  exec ./kalvo_example "$@"
fi

run="$PWD/build/example-run"
mkdir -p "$run"
cp build/case/example.map build/case/Station.dta build/case/Main.dta "$run"/
cd "$run"
status=0
printf '0\n0\nexample.map\n1\n1\nexample\n1\n0\n' | ../case/kalvo_example -startup:alone || status=$?
if [ "$status" -ne 0 ]; then
  echo "The example case ended with exit code $status." >&2
  exit "$status"
fi
echo
echo "Output files of the example case:"
for f in example.inf example_*.out; do
  [ -f "$f" ] && echo "  $run/$f"
done
