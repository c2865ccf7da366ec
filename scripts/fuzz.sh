#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for a bounded time on a copy of
# its seed corpus (fuzz/corpus/<target>/), so the repository's corpus stays as it is.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# A finding stops the script with status 1; its input is kept in
# build/fuzz/findings/<target>/; copied into fuzz/corpus/<target>/ it becomes a
# regression test that ctest replays in every build. New inputs that the runs
# found are kept in build/fuzz/corpus/<target>/ (copy the useful ones by hand).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(cabinet_reader xml_queries wildcard number_runs command_line reg_import)
fi

cmake --preset fuzz >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build build/fuzz --target "${build_targets[@]}"

status=0
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$t"
  findings="build/fuzz/findings/$t"
  log="build/fuzz/logs/$t.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp -r "fuzz/corpus/$t/." "$corpus/"
  echo "fuzz: $t for ${seconds}s"
  # -timeout: an input that takes this long is a hang; -rss_limit_mb: one that
  # needs this much memory is a finding too.
  if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
      "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true
    grep -E '^stat::number_of_executed_units' "$log" || true
  else
    echo "fuzz: $t found a fault; input in $findings/, output in $log" >&2
    grep -E 'ERROR|SUMMARY|fuzz: ' "$log" | head -n 5 >&2 || true
    status=1
  fi
done
exit $status
