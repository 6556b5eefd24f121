// Real network peers for the output tests: a broker, a time-series server,
// gpsd fed by a TCP line source. Each runs on a free loopback port with its
// data in a temporary folder and is stopped by its own pid. A peer whose
// program is missing fails the test: the setup script installs them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "peer_process.h"

namespace peers {

// A mosquitto broker; with a user it refuses anonymous clients.
struct broker {
    temp_dir dir;
    process proc;
    int port = 0;
    std::string log_path;

    // Starts (or restarts on the same port); fails the test when it cannot.
    void start(const std::string &user = "", const std::string &password = "")
    {
        std::string exe = find_program("mosquitto");
        ASSERT_FALSE(exe.empty()) << "mosquitto is not installed: run scripts/setup";
        if (!port) {
            port = free_port();
        }
        log_path = dir.path + "/broker.log";
        // a broker started as root works as another user: it must reach its files
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
        std::string conf = "listener " + std::to_string(port) + " 127.0.0.1\n"
                + "log_dest file " + log_path + "\nlog_type all\nconnection_messages true\n";
        if (user.empty()) {
            conf += "allow_anonymous true\n";
        }
        else {
            std::string pw = dir.path + "/passwd";
            write_file(pw, "");
            std::string cmd = find_program("mosquitto_passwd") + " -b " + pw + " " + user + " " + password;
            ASSERT_EQ(system(cmd.c_str()), 0);
            std::filesystem::permissions(pw, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                            | std::filesystem::perms::others_read | std::filesystem::perms::group_read);
            conf += "allow_anonymous false\npassword_file " + pw + "\n";
        }
        write_file(dir.path + "/mosquitto.conf", conf);
        ASSERT_TRUE(proc.start({exe, "-c", dir.path + "/mosquitto.conf"}, dir.path + "/broker.out"));
        ASSERT_TRUE(wait_until([this] { return port_open(port); })) << read_file(log_path);
    }
    void stop() { proc.stop(); }
};

// An influxd 1.x server with one database "test".
struct influxdb {
    temp_dir dir;
    process proc;
    int port = 0;
    int rpc_port = 0;

    void start()
    {
        std::string exe = find_program("influxd");
        ASSERT_FALSE(exe.empty()) << "influxd is not installed: run scripts/setup";
        ASSERT_FALSE(find_program("influx").empty()) << "influx is not installed: run scripts/setup";
        if (!port) {
            port = free_port();
            rpc_port = free_port();
        }
        std::string d = dir.path;
        std::string conf = "reporting-enabled = false\n"
                           "bind-address = \"127.0.0.1:" + std::to_string(rpc_port) + "\"\n"
                           "[meta]\n  dir = \"" + d + "/meta\"\n"
                           "[data]\n  dir = \"" + d + "/data\"\n  wal-dir = \"" + d + "/wal\"\n"
                           "  query-log-enabled = false\n"
                           "[monitor]\n  store-enabled = false\n"
                           "[http]\n  bind-address = \"127.0.0.1:" + std::to_string(port) + "\"\n"
                           "  log-enabled = false\n"
                           "[ifql]\n  enabled = false\n"
                           "[continuous_queries]\n  enabled = false\n";
        write_file(d + "/influxdb.conf", conf);
        ASSERT_TRUE(proc.start({exe, "-config", d + "/influxdb.conf"}, d + "/influxd.log"));
        ASSERT_TRUE(wait_until([this] { return port_open(port); })) << read_file(d + "/influxd.log");
        query("CREATE DATABASE test");
    }
    void stop() { proc.stop(); }

    // The server's answer to an InfluxQL query on "test", as CSV rows.
    std::string query(const std::string &q)
    {
        return run(find_program("influx") + " -host 127.0.0.1 -port " + std::to_string(port)
                + " -database test -format csv -precision rfc3339 -execute '" + q + "' 2>&1");
    }
};

} // namespace peers
