# The test bed, sourced by the scripts: packages, a private X display with the panel modes,
# and a private Wine prefix. Everything it starts is stopped by testbed_stop, by PID.

# What scripts/build needs: the compilers, GoogleTest's sources (the test programs are built too),
# python3 for the icons and the package's codes, makensis, and wixl under faketime.
TESTBED_BUILD_PACKAGES=(cmake make python3 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest
                        nsis wixl faketime coreutils)
# A minimal Debian system (a container image, a chroot) may lack even the tools the scripts call
# themselves: mount and unshare, flock, chroot, git for the reproducible-build check, the archive
# keyring for the private apt list.
TESTBED_PACKAGES=("${TESTBED_BUILD_PACKAGES[@]}"
                wine wine64 xserver-xorg-core xserver-xorg-video-dummy x11-utils imagemagick
                mmdebstrap arch-test osslsigncode openssl python3-matplotlib
                msitools mount util-linux git debian-archive-keyring)

# Wine for the scripts: scripts/lib/bedwine chooses the binaries and, under ctest, the bed.
TESTBED_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WINE=$TESTBED_LIB/bedwine

testbed_log() { echo "[testbed] $*" >&2; }

# A path as Wine's Z: drive shows it.
winpath() { echo "Z:${1//\//\\}"; }

# testbed_install [PACKAGES...]: installs those of PACKAGES (TESTBED_PACKAGES unless given) that are
# missing; needs root on a fresh machine.
testbed_install() {
  local missing=() p
  [ $# -gt 0 ] || set -- "${TESTBED_PACKAGES[@]}"
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    testbed_log "installing ${missing[*]}"
    apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# testbed_wait_for SECONDS WHAT CMD...: runs CMD every 0.1 s until it succeeds; after SECONDS it
# gives up, saying what it waited for, and fails.
testbed_wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      testbed_log "gave up after ${seconds} s waiting for $what"
      return 1
    fi
    sleep 0.1
  done
}

# testbed_xorg_start BED: starts Xorg for BED (a folder) in the background; Xorg takes a free display
# number itself and writes it to BED/display once it accepts clients, so beds starting at once
# cannot pick the same number. Its PID goes to BED/xorg.pid.
testbed_xorg_start() {
  local bed=$1
  Xorg -displayfd 3 -config "$TESTBED_LIB/xorg-panel.conf" -noreset -nolisten tcp -novtswitch \
       -logfile "$bed/xorg.log" 3>"$bed/display.fd" >"$bed/xorg.out" 2>&1 &
  echo $! >"$bed/xorg.pid"
}

# Done once Xorg has written its display number, or has died trying.
testbed_xorg_settled() {
  local bed=$1
  [ -s "$bed/display.fd" ] || ! kill -0 "$(cat "$bed/xorg.pid")" 2>/dev/null
}

testbed_xorg_ready() {
  local bed=$1
  if ! testbed_wait_for 20 "Xorg of $bed to report its display number" testbed_xorg_settled "$bed" ||
     ! kill -0 "$(cat "$bed/xorg.pid")" 2>/dev/null; then
    testbed_log "Xorg of $bed did not come up; its output:"
    cat "$bed/xorg.out" >&2
    return 1
  fi
  echo ":$(head -n 1 "$bed/display.fd")" >"$bed/display"
}

# testbed_serve BED: starts BED's wineserver, kept until testbed_stop, and keeps its desktop open
# (tools/keepdesktop of the tree the bed runs: build/win32 in the i386 root, else build/win64). So
# Wine's services and the explorer that manages the desktop start once, here, with BED/wine.log as
# their output. Otherwise each test's Wine would start them again, with the test's output pipe as
# theirs, and ctest would wait for that pipe to close until they had ended, about 2.5 s after each
# test. Each test still runs as a Wine process of its own, on a bed whose registry, files and desktop
# outlive it, as a Windows session's do.
testbed_serve() {
  local bed=$1 keeper tree=win64
  [ -n "${VORN_I386_ROOT:-}" ] && tree=win32
  keeper=$TESTBED_LIB/../../build/$tree/tools/keepdesktop.exe
  if [ ! -f "$keeper" ]; then
    testbed_log "no $keeper: build the $tree tree first (scripts/build)"
    return 1
  fi
  WINEPREFIX=$bed/prefix "$WINE" --server -p >>"$bed/wine.log" 2>&1 </dev/null
  DISPLAY=$(cat "$bed/display") WINEPREFIX=$bed/prefix "$WINE" "$keeper" >>"$bed/keepdesktop.log" 2>&1 </dev/null &
  testbed_wait_for 60 "the desktop of $bed to open (keepdesktop)" grep -qs '^desktop open' "$bed/keepdesktop.log" ||
    { cat "$bed/keepdesktop.log" >&2; return 1; }
}

# testbed_start [N]: N test beds side by side (1 unless given), each an Xorg display with the panel
# modes and a Wine prefix of its own, in TESTBED_DIR/bed-0 ... bed-N-1; and TESTBED_DIR/beds.json,
# the resource file that lets ctest hand them out (one `beds` slot each). The prefixes are copies of
# one booted prefix, each with a wineserver of its own. Exports VORN_BEDS for scripts/lib/bedwine,
# and bed 0's DISPLAY and WINEPREFIX for what runs outside ctest's allocation.
testbed_start() {
  local count=${1:-1} i bed resources=()
  TESTBED_DIR=$(mktemp -d /tmp/vorn-testbed.XXXXXX)
  for ((i = 0; i < count; i++)); do
    mkdir "$TESTBED_DIR/bed-$i"
    testbed_xorg_start "$TESTBED_DIR/bed-$i"
  done
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" VORN_BEDS=$TESTBED_DIR
  testbed_xorg_ready "$TESTBED_DIR/bed-0" || return 1
  local template=$TESTBED_DIR/template
  DISPLAY=$(cat "$TESTBED_DIR/bed-0/display") WINEPREFIX=$template "$WINE" wineboot --init >/dev/null 2>&1
  # A crash must fail the test, not wait for somebody to close a dialog.
  WINEPREFIX=$template "$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  # Copied only once its server has written everything out and ended.
  WINEPREFIX=$template "$WINE" --server -w
  for ((i = 0; i < count; i++)); do
    bed=$TESTBED_DIR/bed-$i
    testbed_xorg_ready "$bed" || return 1
    cp -a "$template" "$bed/prefix"
    testbed_serve "$bed" || return 1
    resources+=("{\"id\": \"$i\", \"slots\": 1}")
    testbed_log "bed $i: display $(cat "$bed/display"), prefix $bed/prefix"
  done
  rm -rf "$template"
  local IFS=,
  echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"beds\": [${resources[*]}]}]}" \
    >"$TESTBED_DIR/beds.json"
  DISPLAY=$(cat "$TESTBED_DIR/bed-0/display")
  export DISPLAY WINEPREFIX=$TESTBED_DIR/bed-0/prefix
}

# Ends every bed's Wine and Xorg, by PID, and removes the beds.
testbed_stop() {
  local bed
  if [ -n "${TESTBED_DIR:-}" ]; then
    for bed in "$TESTBED_DIR"/bed-*; do
      [ -d "$bed/prefix" ] && WINEPREFIX=$bed/prefix "$WINE" --server -k >/dev/null 2>&1 || true
      if [ -s "$bed/xorg.pid" ]; then
        # Xorg is this shell's child: waited for, so that its display number is free again.
        kill "$(cat "$bed/xorg.pid")" 2>/dev/null && wait "$(cat "$bed/xorg.pid")" 2>/dev/null || true
      fi
    done
    rm -rf "$TESTBED_DIR"
  fi
  TESTBED_DIR=
}
