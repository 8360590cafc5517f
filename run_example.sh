#!/usr/bin/env bash
# Builds the engine (release build in build/) and runs the example case in
# console mode.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts_common.sh
kalvo_need_packages
kalvo_build build -DCMAKE_BUILD_TYPE=Release -DKALVO_TESTS=OFF
cd build/case
exec ./kalvo_example "$@"
