#!/usr/bin/env bash
# End-to-end tests of the Windows programs under Wine, against halvex-sim (the
# Linux build) on a pty that the Wine prefix maps to COM5:
#  1. the Win32 serial layer: Open's codes, the line settings as the device
#     holds them, the read time-outs, a device gone under an open port, and a
#     connection and identification;
#  2. HalvexUpdater.exe driven as a user would with xdotool on a private X
#     display: the question a build with test images asks on Start (No
#     leaves all as it was, Yes goes on), a complete update, read back from
#     the dialog (dialog_probe), the log file and the simulator's verdict;
#     then the check file, the About box and a refused unit.
# Runs itself under scripts/wine-gui. Screenshots, logs and the simulator's
# reports are left in build/ui_win32-e2e/ for CI.
#
# Usage: tests/ui_win32/e2e.sh [WINDOWS_BIN_DIR [HALVEX_SIM]]
#        (default build/windows/bin and build/linux/bin/halvex-sim)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ -n "${HALVEX_WINE_GUI:-}" ] || exec "$root/scripts/wine-gui" "$0" "$@"

bin=$(cd "${1:-$root/build/windows/bin}" && pwd)
sim=${2:-$root/build/linux/bin/halvex-sim}
out=$root/build/ui_win32-e2e
rm -rf "$out"
mkdir -p "$out"

port='\\.\COM5'
port_link=$WINEPREFIX/dosdevices/com5
check_file=$WINEPREFIX/drive_c/solv_chkfile.txt
# The service history in %LOCALAPPDATA% of the prefix's user.
history_folder=$(printf '%s\n' "$WINEPREFIX"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -1)
history=$history_folder/HalvexUpdater/history.jsonl
rm -f "$history"
title=HalvexUpdater  # the application's title: every message box's caption
sim_pid=""
app_pid=""
pts=""

cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  rm -f "$port_link" "$check_file"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
# expect DESCRIPTION ACTUAL EXPECTED
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', expected '$3'"; fi
}
# expect_in DESCRIPTION TEXT PART
expect_in() {
  if grep -qF -- "$3" <<<"$2"; then pass "$1"; else fail "$1: no '$3' in: $2"; fi
}

win() { wine "$@" | tr -d '\r'; }
probe() { win "$bin/dialog_probe.exe" "$@"; }
state() { probe state | sed -n "s/^$1=//p"; }
# wait_state KEY VALUE SECONDS: polls the dialog until KEY shows VALUE.
wait_state() {
  local deadline=$((SECONDS + $3))
  while [ "$(state "$1")" != "$2" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
click() { xdotool mousemove $1 $2 click 1; }
click_control() { click $(probe center "$1" | sed 's/^point=//'); }

# start_sim NAME SIM_OPTIONS...: a simulated unit on a new pty, mapped to COM5.
start_sim() {
  local name=$1
  shift
  "$sim" --port-file "$out/$name.port" --timeout 300 "$@" >"$out/$name.sim.txt" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$out/$name.port" ] && break
    sleep 0.05
  done
  pts=$(cat "$out/$name.port")
  ln -sfn "$pts" "$port_link"
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}
# finish_sim NAME: waits until the simulator has reported its run (not in a subshell:
# only this shell can wait for it).
finish_sim() {
  wait "$sim_pid" || true
  sim_pid=""
}

# start_app DIR: HalvexUpdater.exe with DIR as its current directory (the log's place).
start_app() {
  mkdir -p "$1"
  (cd "$1" && exec wine "$bin/HalvexUpdater.exe") &
  app_pid=$!
  probe wait 30000
}
# The user picks COM5 in the port list and a speed, and presses Start.
choose_and_start() {
  click_control 1021
  sleep 0.3
  xdotool key Down Down Down Down Return
  wait_state port COM5 5 || true
  click_control "$1"
  wait_state speed "$2" 5 || true
  click_control 1
}
# This build carries test images: Start asks first. answer_question yes|no:
# the question's text and default; then the user answers.
answer_question() {
  local box
  box=$(probe box "$title" 10000) || { echo "text=(no question)"; return; }
  echo "$box"
  click $(sed -n "s/^$1=//p" <<<"$box")
}
# The box that ends the run: its text and icon; then the user presses OK.
dismiss_box() {
  local box
  box=$(probe box "$title" "$1000") || { echo "text=(no box)"; return; }
  echo "$box"
  click $(sed -n 's/^ok=//p' <<<"$box")
}
# Exit, and the process ends with the dialog.
exit_app() {
  click_control 2
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then fail "$1"; else pass "$1"; fi
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
# screenshot FILE: the dialog as the user sees it.
screenshot() {
  local x y width height
  read -r x y width height <<<"$(state window)"
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$out/$1"
}

echo "== The Win32 serial layer on a pty"
rm -f "$WINEPREFIX/dosdevices/com12"
start_sim serial-open
# checks PROGRAM_OUTPUT: what failed, "" when nothing did.
failures() { grep '^FAIL' <<<"$1" || true; }
open_codes=$(win "$bin/serial_pty_check.exe" open "$port" '\\.\COM12')
echo "$open_codes" | sed 's/^/  /'
expect "Open's result codes" "$(failures "$open_codes")" ""
# baud parity  what the device then holds (stty words)
while read -r baud parity words; do
  win "$bin/serial_pty_check.exe" line "$port" "$baud" "$parity" >/dev/null
  settings=$(stty -F "$pts" -a)
  for word in "speed $baud baud" cs8 -cstopb -crtscts -ixon -ixoff $words; do
    expect_in "line at $baud, parity mode $parity: $word" "$settings" "$word"
  done
done <<'TABLE'
230400 0 -parenb
115200 1 parenb parodd
57600 2 parenb -parodd
9600 7 -parenb
TABLE
timeouts=$(win "$bin/serial_pty_check.exe" timeouts "$port")
echo "$timeouts" | sed 's/^/  /'
expect "time-outs take effect" "$(failures "$timeouts")" ""
stop_sim

# The device gone under an open port (the pty's other side closed, as an
# adapter pulled out): a failed WriteFile or ReadFile moves nothing.
start_sim serial-gone
# Straight to the file, not through win's pipe, which would hold back "ready".
wine "$bin/serial_pty_check.exe" gone "$port" >"$out/serial-gone.txt" &
check_pid=$!
for _ in $(seq 200); do
  grep -qs '^ready' "$out/serial-gone.txt" && break
  sleep 0.1
done
stop_sim
wait "$check_pid" || true
gone=$(tr -d '\r' <"$out/serial-gone.txt")
echo "$gone" | sed 's/^/  /'
expect "a device gone fails its writes and reads" "$(failures "$gone")" ""

start_sim serial-run --preset other-model
run=$(win "$bin/serial_pty_check.exe" run "$port" 115200)
expect_in "connection at 9600 and 115200" "$run" "status: Status: Connected"
expect_in "identification" "$run" "status: Error: Need HalvexB update sw. This update is for the HalvexA-- id(15)."
expect_in "refusal box" "$run" "box (error): Update cannot be made."
finish_sim serial-run
expect_in "the unit was told 'X'" "$(cat "$out/serial-run.sim.txt")" "told: 'X' yes"

echo "== HalvexUpdater.exe: a complete update at 230400"
rm -f "$check_file"
start_sim update --preset current-unit
start_app "$out/update"
expect "caption line" "$(state caption_line)" "Firmware Updater - HalvexA- Version 042019"
expect "defaults" "$(state port) $(state speed) $(state method)" "COM1 115K Auto"
expect "bars empty" "$(state bar1) $(state bar0)" "0 0"
expect "Start and Exit at first" "$(state start) $(state exit)" "enabled enabled"
screenshot "dialog-start.png"

choose_and_start 1004 "230K (fast)"
question=$(answer_question no)
expect_in "Start asks first: test images" "$(sed -n 's/^text=//p' <<<"$question")" \
  "This build carries test images, not the unit's firmware"
expect "No is the default answer" "$(sed -n 's/^default=//p' <<<"$question")" "no"
sleep 0.5
expect "No leaves the dialog as it was" "$(state start) $(state exit) $(state status)" \
  "enabled enabled Status:"
click_control 1
answer_question yes >/dev/null
expect "chosen" "$(state port) $(state speed)" "COM5 230K (fast)"
expect "Start and Exit during the run" "$(state start) $(state exit)" "disabled disabled"
probe send 16 0  # WM_CLOSE, as the close box sends it
sleep 0.5
expect "the close box does not close the dialog during the run" "$(state exit)" "disabled"

box=$(dismiss_box 240)
expect "success box" "$(sed -n 's/^text=//p' <<<"$box")" "Update successfully complete!"
expect "success box is plain" "$(sed -n 's/^icon=//p' <<<"$box")" "no"
wait_state exit enabled 10 || true
expect "status line" "$(state status)" 'Status: Total update complete.'
expect "section 1" "$(state label1) $(state bar1)" "Section 1 Download Progress - 100% 100"
expect "section 0" "$(state label0) $(state bar0)" "Section 0 Download Progress - 100% 100"
expect "without the check file Start stays disabled" "$(state start) $(state exit)" "disabled enabled"
screenshot "dialog-after-update.png"
if diff <(tr -d '\r' <"$out/update/solvaro_update.log") "$here/current_unit_230400.log" >"$out/update/log.diff"; then
  pass "the log holds every status line of the run"
else
  fail "the log differs (build/ui_win32-e2e/update/log.diff)"
fi
record=$(tail -n 1 "$history" 2>/dev/null || true)
expect_in "the run's record in %LOCALAPPDATA%" "$record" '"program":"HalvexUpdater"'
expect_in "the record names the port" "$record" '"port":"\\\\.\\COM5"'
expect_in "the record holds the outcome" "$record" '"outcome":"success","exit_code":0'
finish_sim update
report=$(cat "$out/update.sim.txt")
expect_in "the unit holds the update and boots" "$report" "verdict: bootable"
expect_in "the run ended with Z97" "$report" "told: 'X' no, \"Z97\" yes"
exit_app "Exit ends the process"

echo "== HalvexUpdater.exe: the check file, the About box and a refused unit"
: >"$check_file"
start_sim refused --preset other-model
start_app "$out/refused"
probe send 274 16  # WM_SYSCOMMAND with the About command, as the system menu sends it
about=$(probe box "About Solvaro Updater" 10000) || about=""
if [ -n "$about" ]; then
  pass "About box from the system menu"
  import -window root "$out/about.png"
  click $(sed -n 's/^ok=//p' <<<"$about")
  sleep 0.3
else
  fail "About box from the system menu"
fi
expect "the dialog after the About box" "$(state start) $(state port)" "enabled COM1"
choose_and_start 1005 "115K"
answer_question yes >/dev/null
box=$(dismiss_box 60)
expect "refusal box" "$(sed -n 's/^text=//p' <<<"$box")" "Update cannot be made."
expect "refusal box has the error icon" "$(sed -n 's/^icon=//p' <<<"$box")" "yes"
wait_state exit enabled 10 || true
expect "with the check file Start comes back" "$(state start) $(state exit)" "enabled enabled"
expect_in "refusal status line" "$(state status)" "Error: Need HalvexB update sw."
expect_in "the refused unit's record" "$(tail -n 1 "$history" 2>/dev/null)" '"outcome":"refused","exit_code":11'
finish_sim refused
exit_app "Exit ends the process"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
