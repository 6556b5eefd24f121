# Sourced by the command-line cases that need network peers: a mosquitto
# broker and an influxd server on free loopback ports, with their data in the
# case's folder. Every process is started here and stopped by its own pid. A
# missing peer program fails the case: scripts/setup installs them.

# a loopback port nobody listens on
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

need() {
  command -v "$1" >/dev/null || { echo "$1 is not installed: run scripts/setup"; exit 1; }
}

wait_port() {
  for _ in $(seq 1500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "nothing listens on port $1"
  return 1
}

# broker_start: sets BROKER_PORT (kept on a restart) and BROKER_PID
broker_start() {
  need mosquitto
  BROKER_PORT=${BROKER_PORT:-$(free_port)}
  mkdir -p broker
  chmod 777 broker # a broker started as root works as another user
  printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$BROKER_PORT" >broker/mosquitto.conf
  mosquitto -c broker/mosquitto.conf >>broker/log 2>&1 &
  BROKER_PID=$!
  wait_port "$BROKER_PORT"
}

broker_stop() {
  kill "$BROKER_PID" 2>/dev/null
  wait "$BROKER_PID" 2>/dev/null
}

# sub_start <file> <topic>: a subscriber writing "topic payload" lines
sub_start() {
  need mosquitto_sub
  # line-buffered: a file gets each message as it arrives
  stdbuf -oL mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -q 1 -v -t "$2" -t probe/ready >"$1" &
  SUB_PID=$!
  # the broker holds a retained probe: once it shows, the subscription stands
  mosquitto_pub -h 127.0.0.1 -p "$BROKER_PORT" -r -t probe/ready -m 1
  for _ in $(seq 1500); do
    grep -q '^probe/ready 1$' "$1" 2>/dev/null && break
    sleep 0.02
  done
}

sub_stop() {
  kill "$SUB_PID" 2>/dev/null
  wait "$SUB_PID" 2>/dev/null
}

# influx_start: sets INFLUX_PORT (kept on a restart) and INFLUX_PID; database "test"
influx_start() {
  need influxd
  need influx
  INFLUX_PORT=${INFLUX_PORT:-$(free_port)}
  INFLUX_RPC_PORT=${INFLUX_RPC_PORT:-$(free_port)}
  local d=$PWD/influx
  mkdir -p "$d"
  cat >"$d/influxdb.conf" <<CONF
reporting-enabled = false
bind-address = "127.0.0.1:$INFLUX_RPC_PORT"
[meta]
  dir = "$d/meta"
[data]
  dir = "$d/data"
  wal-dir = "$d/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "127.0.0.1:$INFLUX_PORT"
  log-enabled = false
[ifql]
  enabled = false
[continuous_queries]
  enabled = false
CONF
  influxd -config "$d/influxdb.conf" >>"$d/log" 2>&1 &
  INFLUX_PID=$!
  wait_port "$INFLUX_PORT"
  influx_query "CREATE DATABASE test" >/dev/null
}

influx_stop() {
  kill "$INFLUX_PID" 2>/dev/null
  wait "$INFLUX_PID" 2>/dev/null
}

influx_query() {
  influx -host 127.0.0.1 -port "$INFLUX_PORT" -database test -format csv -execute "$1"
}

# hide the ports and the host name, which differ from run to run
unport() {
  sed -e "s/:$BROKER_PORT\b/:BROKER/g; s/port $BROKER_PORT\b/port BROKER/g" \
    -e "s/:$INFLUX_PORT\b/:INFLUX/g" -e "s#/$(hostname | cut -d. -f1)/#/HOST/#g" "$@"
}
