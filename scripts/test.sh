#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Others than root need sudo only when something is missing.
if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
elif ! scripts/install-deps.sh --check; then
  if ! command -v sudo >/dev/null; then
    echo "test: run scripts/install-deps.sh as root first" >&2
    exit 1
  fi
  sudo scripts/install-deps.sh
fi
# No file of src/ may include one of a higher layer.
scripts/check-layers.sh
cmake --preset asan
cmake --build --preset asan
ctest_log="build/asan/ctest-output.log"
ctest --preset asan | tee "$ctest_log"
# ctest lists skipped test programs as "(Skipped)" among those that did not run.
echo "test: $(grep -c '(Skipped)' "$ctest_log" || true) test programs skipped"
# Each fuzz target for a short, bounded time on its seed corpus.
scripts/fuzz.sh 20
