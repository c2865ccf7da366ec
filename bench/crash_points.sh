#!/usr/bin/env bash
# Kills a silent demo run at every counted file call (or at N calls spread over the
# run) and checks that the next run completes it; prints the kill points tried and
# the re-runs that converged. Takes a few seconds per point.
#   bench/crash_points.sh [N|all] [BUILD_DIR]     (default: all, build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."
points=${1:-all}
build=${2:-build/asan}
cmake --build "$build" --target e2e_crash_consistency_test >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan_toolkit.supp:print_suppressions=0}
TAVO_KILL_POINTS=$points "$build/tests/e2e_crash_consistency_test" --gtest_brief=1
