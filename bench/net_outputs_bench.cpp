// Records per second through the network outputs to real local peers: a
// mosquitto broker and an influxd server, started here on free loopback
// ports with their data in a temporary folder and stopped by pid. Each
// iteration publishes 100000 records and waits until the peer has them all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data.h"
#include "logger.h"
#include "net_mgr.h"
#include "output_influx.h"
#include "output_mqtt.h"
#include "peer_process.h"

namespace {

constexpr int RECORDS = 100000;

void quiet_log(log_level, const char *, const char *, void *) {}

// A peer program on a free loopback port with its data in its own folder,
// stopped by its pid.
struct peer {
    peers::temp_dir dir;
    peers::process proc;
    int port = peers::free_port();

    peer()
    {
        // a peer started as root works as another user: it must reach its files
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    }

    // Starts `program` with `args`; true once it listens on the port.
    bool run(const char *program, std::vector<std::string> args)
    {
        std::string exe = peers::find_program(program);
        if (exe.empty()) {
            return false;
        }
        args.insert(args.begin(), exe);
        return proc.start(args, dir.path + "/log") && peers::wait_until([this] { return peers::port_open(port); });
    }
};

data_record *reading(int n)
{
    // distinct times: the server keeps one point per series and time
    char time[32];
    snprintf(time, sizeof(time), "1700000000.%06d", n);
    return data_make("time", "", VT_STRING, time, "model", "", VT_STRING, "Acme-TH", "id", "", VT_INT,
            n % 50, "channel", "", VT_INT, 1, "battery_ok", "", VT_INT, 1, "temperature_C", "", VT_DOUBLE,
            20.0 + n % 100 * 0.1, "humidity", "", VT_INT, 40 + n % 20, "n", "", VT_INT, n, nullptr);
}

void publish_all(benchmark::State &state, data_output *out, net_mgr *mgr)
{
    for (auto _ : state) {
        for (int i = 0; i < RECORDS; ++i) {
            data_record *rec = reading(i);
            data_output_print(out, rec);
            data_free(rec);
            if (i % 100 == 0) {
                net_mgr_poll(mgr); // as the processing loop does between blocks
            }
        }
        net_mgr_drain(mgr, 120000);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}

void BM_MqttPublish(benchmark::State &state)
{
    r_logger_set_log_handler(quiet_log, nullptr);
    peer broker;
    std::ofstream(broker.dir.path + "/mosquitto.conf")
            << "listener " << broker.port << " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n";
    if (!broker.run("mosquitto", {"-c", broker.dir.path + "/mosquitto.conf"})) {
        state.SkipWithError("mosquitto did not start: run scripts/setup");
        return;
    }
    net_mgr *mgr = net_mgr_create();
    std::string spec = "mqtt://127.0.0.1:" + std::to_string(broker.port) + ",events,qos=" + std::to_string(state.range(0));
    data_output *out = data_output_mqtt_create(mgr, spec.data(), nullptr);
    publish_all(state, out, mgr);
    data_output_free(out);
    net_mgr_free(mgr);
}
BENCHMARK(BM_MqttPublish)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InfluxWrite(benchmark::State &state)
{
    r_logger_set_log_handler(quiet_log, nullptr);
    peer server;
    std::string d = server.dir.path;
    std::ofstream(d + "/influxdb.conf") << "reporting-enabled = false\nbind-address = \"127.0.0.1:" << peers::free_port()
                                        << "\"\n[meta]\n  dir = \"" << d << "/meta\"\n[data]\n  dir = \"" << d
                                        << "/data\"\n  wal-dir = \"" << d << "/wal\"\n  query-log-enabled = false\n"
                                        << "[monitor]\n  store-enabled = false\n[http]\n  bind-address = \"127.0.0.1:"
                                        << server.port << "\"\n  log-enabled = false\n[ifql]\n  enabled = false\n";
    if (!server.run("influxd", {"-config", d + "/influxdb.conf"})) {
        state.SkipWithError("influxd did not start: run scripts/setup");
        return;
    }
    std::string create = "influx -host 127.0.0.1 -port " + std::to_string(server.port) + " -execute 'CREATE DATABASE b' >/dev/null";
    if (system(create.c_str()) != 0) {
        state.SkipWithError("influx could not create the database");
        return;
    }
    net_mgr *mgr = net_mgr_create();
    std::string spec = "influx://127.0.0.1:" + std::to_string(server.port) + "/write?db=b";
    data_output *out = data_output_influx_create(mgr, spec.data());
    publish_all(state, out, mgr);
    // what the server holds: a rate that dropped lines would not count
    std::string count = "influx -host 127.0.0.1 -port " + std::to_string(server.port)
            + " -database b -format csv -execute 'SELECT count(n) FROM \"Acme-TH\"' | tail -1 | cut -d, -f3";
    FILE *p = popen(count.c_str(), "r");
    char stored[32] = {};
    if (p && fgets(stored, sizeof(stored), p)) {
        state.counters["stored"] = atof(stored);
    }
    if (p) {
        pclose(p);
    }
    data_output_free(out);
    net_mgr_free(mgr);
}
BENCHMARK(BM_InfluxWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
