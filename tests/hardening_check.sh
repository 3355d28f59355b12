#!/bin/sh
# Checks that each program given is hardened as Debian builds its packages:
# a position-independent executable, full RELRO (a RELRO segment, bound at
# load), a stack protector and fortified library calls.
status=0
for program in "$@"; do
  fail() {
    echo "$program: $1"
    status=1
  }
  readelf -h "$program" | grep -q 'Type: *DYN' || fail "not a position-independent executable"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
  readelf -d "$program" | grep -q 'BIND_NOW' || fail "not bound at load (-z now)"
  nm -D "$program" | grep -q ' __stack_chk_fail' || fail "no stack protector"
  nm -D "$program" | grep -q '_chk@' || fail "no fortified library calls"
done
exit $status
