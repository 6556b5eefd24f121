#!/usr/bin/env bash
# Runs the program for help2man and gives it the help and version texts in
# the form help2man reads: the banner left out, an "Usage:" line that names
# the arguments, "= Group =" headings as "Group:" sections, and each
# "[-x <arg>] text" as an option with its description below it.
# Usage: manual_source.sh <program command...> -h|-V
# (help2man appends the option; the command may start with an emulator.)
set -euo pipefail
opt=${!#}
cmd=("${@:1:$#-1}")
name=$(basename "${cmd[-1]}")
# -c '' keeps a configuration file of the build machine out of the texts
case "$opt" in
  -V) "${cmd[@]}" -c '' -V 2>&1 | head -n 1 ;;
  -h)
    "${cmd[@]}" -c '' -h 2>&1 | awk -v name="$name" '
      # the banner ends with the line that points to -h
      !started { if (/^Use -h /) started = 1; next }
      /^Usage:$/ { print "Usage: " name " [OPTION]... [FILE]..."; next }
      /^\t+= .* =$/ { sub(/^\t+= /, ""); sub(/ =$/, ":"); print ""; print; next }
      /^  \[-/ {
        # the option ends at the bracket that closes the first one
        depth = 0
        for (i = 3; i <= length($0); i++) {
          c = substr($0, i, 1)
          if (c == "[") depth++
          else if (c == "]" && --depth == 0) break
        }
        print "  " substr($0, 4, i - 4)
        text = substr($0, i + 1)
        sub(/^ +/, "", text)
        if (text != "") printf "%24s%s\n", "", text
        next
      }
      /^       [^ ]/ { sub(/^ +/, ""); printf "%24s%s\n", "", $0; next }
      { print }
    ' ;;
  *) echo "usage: $0 <program command...> -h|-V" >&2; exit 2 ;;
esac
