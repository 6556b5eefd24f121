// Records per second through the network outputs to real local peers: a
// mosquitto broker and an influxd server, started here on free loopback
// ports with their data in a temporary folder and stopped by pid. Each
// iteration publishes 100000 records and waits until the peer has them all.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "data.h"
#include "logger.h"
#include "net_mgr.h"
#include "output_influx.h"
#include "output_mqtt.h"

namespace {

constexpr int RECORDS = 100000;

void quiet_log(log_level, const char *, const char *, void *) {}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool port_open(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// A peer program in its own folder, stopped by its pid.
struct peer {
    std::string dir;
    pid_t pid = -1;
    int port = 0;

    peer()
    {
        char tmpl[] = "/tmp/ismwave-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::permissions(dir, std::filesystem::perms::all);
    }
    ~peer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    bool run(std::string const &command)
    {
        pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 2000 && !port_open(port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return port_open(port);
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
    broker.port = free_port();
    std::ofstream(broker.dir + "/mosquitto.conf")
            << "listener " << broker.port << " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n";
    if (!broker.run("mosquitto -c " + broker.dir + "/mosquitto.conf")) {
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
    server.port = free_port();
    std::string d = server.dir;
    std::ofstream(d + "/influxdb.conf") << "reporting-enabled = false\nbind-address = \"127.0.0.1:" << free_port()
                                        << "\"\n[meta]\n  dir = \"" << d << "/meta\"\n[data]\n  dir = \"" << d
                                        << "/data\"\n  wal-dir = \"" << d << "/wal\"\n  query-log-enabled = false\n"
                                        << "[monitor]\n  store-enabled = false\n[http]\n  bind-address = \"127.0.0.1:"
                                        << server.port << "\"\n  log-enabled = false\n[ifql]\n  enabled = false\n";
    if (!server.run("influxd -config " + d + "/influxdb.conf")) {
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
