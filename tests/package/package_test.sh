#!/usr/bin/env bash
# The release packages tried as a user would. scripts/package makes them from
# the linux and windows builds as they are; then the .deb is installed with
# dpkg into a throw-away root and its programs are run from there (--version,
# and an update of the simulated unit in real time, about 35 s), its desktop
# entry is validated and its dependencies checked against this Debian; the
# zip is unpacked and halvex-update.exe run from it under Wine.
# Exits 77 (skipped) when the windows build is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$root/build/linux
if [ ! -e "$root/build/windows/bin/halvex-update.exe" ]; then
  echo "package_test: no windows build (cmake --build --preset windows): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failed=1; }
# expect DESCRIPTION ACTUAL EXPECTED
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}
# expect_in DESCRIPTION TEXT PART
expect_in() {
  if grep -qF -- "$3" <<<"$2"; then pass "$1"; else fail "$1: no '$3' in: $2"; fi
}

"$root/scripts/package" --no-build --out "$work/dist"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
deb=$work/dist/halvex-updater_${version}_amd64.deb
zip=$work/dist/HalvexUpdater-$version-windows.zip
expect "dist holds the two packages and their sums" "$(ls "$work/dist" | tr '\n' ' ')" \
  "HalvexUpdater-$version-windows.zip SHA256SUMS halvex-updater_${version}_amd64.deb "
if (cd "$work/dist" && sha256sum --quiet -c SHA256SUMS); then pass "SHA256SUMS"; else fail "SHA256SUMS"; fi

echo "== The Debian package"
# Dependencies as dpkg would judge them on this machine: every package named,
# in the versions asked.
depends=$(dpkg-deb -f "$deb" Depends)
expect_in "it depends on the Qt 6 widgets by name" "$depends" "libqt6widgets6"
if dpkg-checkbuilddeps -d "$depends" /dev/null; then pass "its dependencies: $depends"; else fail "its dependencies"; fi
expect_in "its description names the dialout group" "$(dpkg-deb -f "$deb" Description)" "dialout"

# A throw-away root with an empty package database: the dependencies were
# checked above, and the programs run on this machine's libraries.
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
# Every file, whatever this machine's dpkg leaves out (some images skip manuals).
dpkg --root="$target" --log=/dev/null --force-depends --path-include='*' -i "$deb" >/dev/null
expect "dpkg has it installed" "$(dpkg --root="$target" -s halvex-updater | sed -n 's/^Status: //p')" \
  "install ok installed"
files=$(dpkg --root="$target" -L halvex-updater)
for file in /usr/bin/halvex-updater /usr/bin/halvex-update /usr/bin/halvex-sim \
  /usr/share/applications/halvex-updater.desktop \
  /usr/share/icons/hicolor/scalable/apps/halvex-updater.svg \
  /usr/share/man/man1/halvex-updater.1.gz /usr/share/man/man1/halvex-update.1.gz \
  /usr/share/man/man1/halvex-sim.1.gz \
  /usr/share/bash-completion/completions/halvex-update \
  /usr/share/bash-completion/completions/halvex-sim \
  /usr/share/doc/halvex-updater/README.md; do
  if grep -qx -- "$file" <<<"$files" && [ -s "$target$file" ]; then pass "$file"; else fail "$file"; fi
done
bin=$target/usr/bin
expect "ldd finds every library of halvex-updater" \
  "$(ldd "$bin/halvex-updater" | grep -c 'not found' || true)" "0"
for program in halvex-updater halvex-update halvex-sim; do
  expect_in "man $program" "$(man -l "$target/usr/share/man/man1/$program.1.gz" 2>&1 | tr -s ' ')" \
    "$program - "
done
if validation=$(desktop-file-validate "$target/usr/share/applications/halvex-updater.desktop" 2>&1) &&
  [ -z "$validation" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $validation"
fi

expect "the installed halvex-update --version" "$("$bin/halvex-update" --version | head -n1 | cut -d, -f1)" \
  "halvex-update $version"
mkdir "$work/run"
if (cd "$work/run" && "$bin/halvex-update" --simulate >"$work/simulate.txt" 2>&1); then
  pass "the installed halvex-update --simulate: exit code 0"
else
  fail "the installed halvex-update --simulate: exit code $?"
fi
simulated=$(cat "$work/simulate.txt")
expect_in "--simulate: the run's box" "$simulated" "Update successfully complete!"
expect_in "--simulate: the simulated unit's verdict" "$simulated" "verdict: bootable"
expect_in "--simulate: the log in the current directory" \
  "$(cat "$work/run/solvaro_update.log" 2>/dev/null)" "Status: Total update complete."
if "$bin/halvex-sim" --help >/dev/null; then pass "the installed halvex-sim --help"; else fail "halvex-sim --help"; fi

echo "== The Windows zip"
expect "the zip holds the two programs and README.txt" \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" "HalvexUpdater.exe README.txt halvex-update.exe "
unzip -q "$zip" -d "$work/windows"
expect_in "README.txt in Windows' line ends" "$(head -n1 "$work/windows/README.txt" | od -c)" '\r  \n'
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true
expect "halvex-update.exe --version from the zip, under Wine" \
  "$(cd "$work/windows" && wine ./halvex-update.exe --version | tr -d '\r' | head -n1 | cut -d, -f1)" \
  "halvex-update $version"

exit $failed
