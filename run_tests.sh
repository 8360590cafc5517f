#!/usr/bin/env bash
# Builds the test build (index checks and sanitizers on, in build-test/) and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
. ./scripts_common.sh
kalvo_need_packages
kalvo_build build-test -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DKALVO_INDEX_CHECKS=ON -DKALVO_SANITIZE=ON
cd build-test
ctest --output-on-failure -j "$(kalvo_jobs)" "$@"
