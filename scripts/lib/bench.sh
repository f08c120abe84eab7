# The bench's measurements of one build tree, sourced after testbed.sh: by scripts/bench for the
# x86_64 tree, and inside the i386 root's namespace (wine32_run) for the i686 tree, where
# scripts/lib/bedwine runs the root's 32-bit Wine.

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# How many runs each figure is the median of.
BENCH_START_RUNS=15
BENCH_IDLE_RUNS=3
BENCH_IDLE_SECONDS=30
BENCH_SWITCH_RUNS=3
BENCH_SWITCHES=100
BENCH_CLIENT_RUNS=7
BENCH_EXCHANGE_RUNS=5
BENCH_EXCHANGES=2000

# bench_runs: the numbers of runs as lines of the results file.
bench_runs() {
  printf '%s\t%s\t-\n' runs.start "$BENCH_START_RUNS" runs.idle "$BENCH_IDLE_RUNS" idle.seconds "$BENCH_IDLE_SECONDS" \
    runs.switch "$BENCH_SWITCH_RUNS" switches "$BENCH_SWITCHES" runs.client "$BENCH_CLIENT_RUNS" \
    runs.exchange "$BENCH_EXCHANGE_RUNS" exchanges "$BENCH_EXCHANGES"
}

# bench_measure TREE RESULTS: measures the programs of build/TREE on a test bed of its own, appending
# the figures to RESULTS.
bench_measure() {
  local tree=$1 results=$2 tools="$BENCH_ROOT/build/$1/tools"
  footprint() { "$WINE" "$tools/bench/footprint.exe" "$@" | tr -d '\r' | tee -a "$results"; }
  trap testbed_stop EXIT
  testbed_start

  # VornTray starts with the display already in its saved mode, as on every start but the first.
  "$WINE" "$tools/displaymode.exe" set 800 480
  for value in DispWidth:800 DispHeight:480; do
    "$WINE" reg add 'HKLM\SOFTWARE\Vorn\ZelPC' /v "${value%:*}" /t REG_DWORD /d "${value#*:}" /f >/dev/null
  done

  local vorntray baseline installzel acpiserver
  vorntray=$(winpath "$BENCH_ROOT/build/$tree/traymode/VornTray.exe")
  baseline=$(winpath "$tools/bench/Baseline.exe")
  installzel=$(winpath "$BENCH_ROOT/build/$tree/installclient/InstallZel.exe")
  acpiserver=$(winpath "$tools/acpiserver/acpiserver.exe")
  testbed_log "$tree: starts"
  footprint start "$BENCH_START_RUNS" "$vorntray" "$baseline" >/dev/null
  testbed_log "$tree: rests of $BENCH_IDLE_SECONDS s"
  footprint idle "$BENCH_IDLE_RUNS" "$BENCH_IDLE_SECONDS" "$vorntray" "$baseline" >/dev/null
  testbed_log "$tree: mode switches"
  footprint switch "$BENCH_SWITCH_RUNS" "$BENCH_SWITCHES" "$vorntray" "$baseline" >/dev/null
  testbed_log "$tree: InstallZel runs"
  footprint installzel "$BENCH_CLIENT_RUNS" "$installzel" "$acpiserver" "$baseline" >/dev/null
  testbed_log "$tree: request exchanges"
  footprint exchange "$BENCH_EXCHANGE_RUNS" "$BENCH_EXCHANGES" "$acpiserver" >/dev/null
  testbed_stop
  trap - EXIT
}

# bench_measure_i686 RESULTS: bench_measure of the i686 tree, under the i386 root's 32-bit Wine
# (wine32_prepare has made the root usable).
bench_measure_i686() {
  wine32_run bash -c '
    set -euo pipefail
    source scripts/lib/testbed.sh
    source scripts/lib/bench.sh
    bench_measure win32 "$1"' bench-i686 "$1"
}
