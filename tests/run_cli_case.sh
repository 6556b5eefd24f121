#!/usr/bin/env bash
# Runs one command-line case: <case_dir>/cmd is a shell fragment that calls
# "$ISMWAVE" (and "$ISMWAVE_GEN" to make recordings); its standard output, error stream and exit status are compared
# exactly with <case_dir>/stdout, <case_dir>/stderr (when present) and
# <case_dir>/status (0 when absent). Paths that differ between machines are
# replaced by @BINDIR@, @CASE@ and @TMP@ before the comparison.
# Usage: run_cli_case.sh <case_dir> <ismwave binary>
set -u
case_dir=$1
export ISMWAVE=$2
export CASE_DIR=$case_dir
bindir=$(dirname "$ISMWAVE")
# cases make their recordings with the project's signal generator
export ISMWAVE_GEN=$bindir/tools/ismwave_gen
# <case_dir>/requires names what the machine must offer; without it the case
# is skipped (status 77), not failed.
if [ -f "$case_dir/requires" ]; then
  for need in $(cat "$case_dir/requires"); do
    case "$need" in
      ipv6)
        if ! grep -qi '^0\{31\}1 .* lo$' /proc/net/if_inet6 2>/dev/null; then
          echo "skipped: no IPv6 loopback address"
          exit 77
        fi ;;
      spawn-errors)
        # qemu-user runs a vfork as a fork, so a program that cannot be
        # started looks started to posix_spawn
        if [ -n "${ISMWAVE_EMULATOR:-}" ]; then
          echo "skipped: under $ISMWAVE_EMULATOR a failed posix_spawn reports success"
          exit 77
        fi ;;
      *) echo "unknown requirement $need"; exit 1 ;;
    esac
  done
fi
work=$(mktemp -d)
trap 'rm -rf "$work" ${emu:+"$emu"}' EXIT
# A cross build's programs run under the emulator that ISMWAVE_EMULATOR
# names: the cases call wrappers laid out like the build folder, which
# stand for it in the output. The wrappers name the emulator by its full
# path, as some cases run the program with a PATH of their own.
emu=
if [ -n "${ISMWAVE_EMULATOR:-}" ]; then
  read -r emulator emulator_args <<<"$ISMWAVE_EMULATOR"
  emulator=$(command -v "$emulator") || { echo "emulator $ISMWAVE_EMULATOR not found"; exit 1; }
  emu=$(mktemp -d)
  for prog in ismwave tools/ismwave_gen tests/rtl_tcp_server tests/browser_check; do
    mkdir -p "$emu/$(dirname "$prog")"
    printf '#!/bin/sh\nexec %s %s "%s" "$@"\n' "$emulator" "$emulator_args" "$bindir/$prog" >"$emu/$prog"
    chmod +x "$emu/$prog"
  done
  export ISMWAVE=$emu/ismwave ISMWAVE_GEN=$emu/tools/ismwave_gen
fi
export HOME=$work XDG_CONFIG_HOME=$work/config TZ=UTC
unset TERM NO_COLOR
cd "$work"

bash "$case_dir/cmd" >"$work/stdout" 2>"$work/stderr" </dev/null
status=$?

# The registered decoder set grows with every decoder added; only the cases
# that are about that set (a file "exact_protocols") compare it. The others
# see "@N@" and "@PROTOCOLS@" in the start-up line, "@N@" for the count of
# enabled decoders in statistics, and no lines of the protocol list. Only a
# whole start-up line, with its closing bracket, is replaced: a line cut
# short is a fault the comparison must show.
normalise() {
  if [ -f "$case_dir/exact_protocols" ]; then
    protocols=()
  else
    protocols=(-e 's/Registered [0-9]* out of \([0-9]*\) device decoding protocols \[[ 0-9-]* \]$/Registered @N@ out of \1 device decoding protocols [ @PROTOCOLS@ ]/'
      -e '/^    \[[0-9]*\][* ] /d' -e 's/"enabled" : [0-9]*/"enabled" : @N@/g')
  fi
  sed ${emu:+-e "s#$emu#@BINDIR@#g"} -e "s#$bindir#@BINDIR@#g" -e "s#$case_dir#@CASE@#g" -e "s#$work#@TMP@#g" \
    "${protocols[@]}" "$1"
}

# ISMWAVE_CLI_UPDATE=1 rewrites the expected streams that a case keeps from
# this run, for changes whose every diff has been read.
if [ "${ISMWAVE_CLI_UPDATE:-}" = 1 ]; then
  for stream in stdout stderr; do
    [ -f "$case_dir/$stream" ] && normalise "$work/$stream" >"$case_dir/$stream"
  done
fi

fail=0
want_status=0
[ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
for stream in stdout stderr; do
  [ -f "$case_dir/$stream" ] || continue
  if ! diff -u "$case_dir/$stream" <(normalise "$work/$stream"); then
    echo "$stream differs"
    fail=1
  fi
done
if [ $fail -ne 0 ]; then
  echo "--- stderr of the run:"
  cat "$work/stderr"
fi
exit $fail
