# Sourced by the live-reception command-line cases: runs the loopback rtl_tcp
# test server for one case. Every process here is started by the case and
# stopped by its own pid.
RTL_TCP_SERVER=$(dirname "$ISMWAVE")/tests/rtl_tcp_server

# The waits below are generous, for a machine that runs many cases at once
# under the sanitizers; each one ends as soon as its condition holds.

# server_start [server options]: sets SERVER_PID and PORT; commands go to ./commands
server_start() {
  rm -f port commands
  "$RTL_TCP_SERVER" --port-file port --log commands "$@" &
  SERVER_PID=$!
  for _ in $(seq 1500); do
    [ -s port ] && break
    sleep 0.02
  done
  PORT=$(cat port)
}

# server_stop: the server ends by itself when its client leaves; give it a
# moment, then end it.
server_stop() {
  for _ in $(seq 500); do
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.02
  done
  kill "$SERVER_PID" 2>/dev/null
  wait "$SERVER_PID" 2>/dev/null
}

# wait_for <file> <line>: up to 30 s for the line to appear in the file
wait_for() {
  for _ in $(seq 1500); do
    grep -qx -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.02
  done
  echo "timed out waiting for '$2' in $1"
  return 1
}

# hide the port number, which differs from run to run
unport() {
  sed -e "s/$PORT/PORT/g" "$@"
}
