#!/usr/bin/env bash
# Builds the engine (release build in build/) and runs the example case in
# console mode ("-startup:alone"), or with the arguments given.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts_common.sh
kalvo_need_packages
kalvo_build build -DCMAKE_BUILD_TYPE=Release -DKALVO_TESTS=OFF
cd build/case
if [ $# -eq 0 ]; then
  set -- -startup:alone
fi
exec ./kalvo_example "$@"
