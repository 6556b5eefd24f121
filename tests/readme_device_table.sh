#!/usr/bin/env bash
# README.md's table of supported devices must be what the table tool makes of
# the catalogue: a decoder added, or a slot's state changed, shows as a diff.
# Usage: readme_device_table.sh <ismwave_device_table binary> <README.md>
set -u
tool=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# a cross build's tool runs under the emulator ISMWAVE_EMULATOR names
if ! ${ISMWAVE_EMULATOR:-} "$tool" --print >"$work/want"; then
  echo "the table tool failed"
  exit 1
fi
sed -n '/^<!-- device-table begin/,/^<!-- device-table end -->$/p' "$readme" >"$work/have"
if ! diff -u "$work/have" "$work/want"; then
  echo "README.md's device table is out of date: run build/tools/ismwave_device_table --update README.md"
  exit 1
fi
