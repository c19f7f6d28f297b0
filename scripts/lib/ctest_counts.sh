# Sourced by scripts/test and scripts/sanitize: runs CTest in a build folder and
# adds its outcome to the caller's counters `passed`, `failed`, `skipped` and
# `status`.
#
#   run_ctest BUILD_DIR [ctest arguments...]
#
# CTest's summary counts a skipped test among the passed ones and leaves
# disabled tests out of its total; its list of tests that did not run names both.
run_ctest() {
  local build_dir=$1
  shift
  local log
  log=$(mktemp)
  (cd "$build_dir" && ctest --output-on-failure --timeout 300 -j"$(nproc)" "$@") 2>&1 | tee "$log"
  local ctest_status=${PIPESTATUS[0]}
  local summary_pattern='^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+'
  local summary
  summary=$(grep -E "$summary_pattern" "$log" | tail -n 1)
  local bad=0
  if [ -n "$summary" ]; then
    local total after_summary not_run disabled
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    after_summary=$(sed -n -E "/$summary_pattern/,\$p" "$log")
    not_run=$(grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' <<<"$after_summary")
    disabled=$(grep -cE '^\s+[0-9]+ - .* \(Disabled\)$' <<<"$after_summary")
    passed=$((passed + total - bad - not_run))
    failed=$((failed + bad))
    skipped=$((skipped + not_run + disabled))
  fi
  # CTest failing without a failed test to show for it (no summary, a crash)
  # still counts as one failure.
  if [ "$ctest_status" -ne 0 ]; then
    status=1
    [ "$bad" -gt 0 ] || failed=$((failed + 1))
  fi
  rm -f "$log"
}
