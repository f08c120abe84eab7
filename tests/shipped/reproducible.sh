#!/usr/bin/env bash
# The same sources built in another folder, of another name and depth, must give the programs, setups
# and packages that build/ holds, byte for byte: nothing of the build's path or time may end up in
# them (the packages' summary stream and cabinet included).
#   reproducible.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/vorn-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
files=(traymode/VornTray.exe installclient/InstallZel.exe installer/ZelPCSetup.exe installer/ZelPC.msi)
for target in win32 win64; do
  for file in "${files[@]}"; do
    [ -f "$source_dir/build/$target/$file" ] || fail "build/$target/$file is missing: scripts/build builds both"
  done
done

copy=$work/second-build/with/a/longer/path
mkdir -p "$copy"
# The tracked files as they are in the working tree, which build/ was built from.
git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$copy"
for target in win32 win64; do
  (cd "$copy" && cmake --preset "$target" >/dev/null && cmake --build --preset "$target" --target setup package -j "$(nproc)" >/dev/null)
done
status=0
for target in win32 win64; do
  for file in "${files[@]}"; do
    a=$source_dir/build/$target/$file b=$copy/build/$target/$file
    if cmp -s "$a" "$b"; then
      echo "identical: $target/$(basename "$file") $(sha256sum <"$a" | cut -c1-16)"
    else
      # A build/ older than the working tree differs too: scripts/build first.
      echo "DIFFERENT: $target/$(basename "$file") from build/, first differing bytes:"
      cmp -l "$a" "$b" | head -5 || true
      status=1
    fi
  done
done
exit $status
