#!/usr/bin/env bash
# Whole-program throughput: a generated 60-second cu8 recording at 250 kS/s and
# at 1 MS/s (named 1000k: a bare "1M" would be read as a frequency) with one
# transmission every 2 seconds, decoded with the default
# decoder set. Prints million samples per second, the multiple of real time
# and the peak resident memory. Usage: bench/throughput.sh [build folder]
set -euo pipefail
build=${1:-build}
gen=$build/tools/ismwave_gen
prog=$build/ismwave
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-10s %10s %10s %12s %10s %8s\n' rate seconds Msamples/s "x realtime" "peak RSS" records
for rate in 250k 1000k; do
  f=$work/bench_433.92M_$rate.cu8
  "$gen" -o "$f" -m ppm --pulse 500 --short 1000 --long 2000 --gap 3900 --reset 9000 \
    --rows "{36}5a90d7fd8/{36}5a90d7fd8/{36}5a90d7fd8/{36}5a90d7fd8" --level -10 --noise -30 \
    --every 2 --duration 60
  samples=$(( $(stat -c %s "$f") / 2 ))
  /usr/bin/time -f '%e %M' -o "$work/time" "$prog" -c "" -F json -M time:off "$f" >"$work/out" 2>/dev/null
  read -r secs rss_kb < "$work/time"
  awk -v s="$samples" -v t="$secs" -v kb="$rss_kb" -v rate="$rate" -v n="$(wc -l < "$work/out")" \
    'BEGIN { ms = s / t / 1e6; rt = (s / (rate == "1000k" ? 1e6 : 250e3)) / t;
             printf "%-10s %10.2f %10.1f %12.0f %8.1f MB %8d\n", rate, t, ms, rt, kb / 1024, n }'
done
