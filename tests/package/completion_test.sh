#!/bin/bash
# The bash completion the package installs, against the programs of this
# build: options from their own --help, the speeds, methods and presets, and
# the ports as --port takes them (no /dev/).
set -u
bin=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export PATH="$bin:$PATH"
source "$source_dir/packaging/completion/halvex-update"
source "$source_dir/packaging/completion/halvex-sim"
failures=0

# What completing the last word of "$@" offers, one line, sorted.
offers() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local what=$1 got=$2 wanted=$3
  if [[ "$got" != "$wanted" ]]; then
    echo "FAIL $what: got '$got', wanted '$wanted'"
    failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}

expect "update options" "$(offers _halvex_update halvex-update --sp)" "--speed"
expect "update speeds" "$(offers _halvex_update halvex-update --speed '')" "115K 14.4K 230K 57.6K"
expect "update methods" "$(offers _halvex_update halvex-update --method f)" "force"
expect "update presets" "$(offers _halvex_update halvex-update --simulate fr)" "fresh-unit"
expect "sim options" "$(offers _halvex_sim halvex-sim --era)" "--erase-step-ms"
expect "sim contents" "$(offers _halvex_sim halvex-sim --fpga o)" "old other"
expect "sim presets" "$(offers _halvex_sim halvex-sim --preset int)" "interrupted"

# A simulated unit's port, as --list-ports shows it, without /dev/.
port_file=$(mktemp -u)
halvex-sim --port-file "$port_file" --timeout 20 >/dev/null 2>&1 &
sim=$!
for _ in $(seq 50); do [[ -s "$port_file" ]] && break; sleep 0.1; done
port=$(cat "$port_file" 2>/dev/null)
offered=" $(offers _halvex_update halvex-update --port pts/) "
expect "ports" "$([[ -n "$port" && "$offered" == *" ${port#/dev/} "* ]] && echo listed)" "listed"
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
rm -f "$port_file"

exit $((failures > 0))
