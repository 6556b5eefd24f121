// Real network peers for the output tests: a broker, a time-series server,
// gpsd fed by a TCP line source. Each runs on a free loopback port with its
// data in a temporary folder and is stopped by its own pid. A peer whose
// program is missing fails the test: the setup script installs them.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace peers {

inline std::string find_program(const std::string &name)
{
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// A port nobody listens on right now: the kernel's pick for a socket bound
// to port 0.
inline int free_port()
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

inline bool port_open(int port)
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

// Waits up to `seconds` for `ready`, checking every 10 ms.
template <typename F>
bool wait_until(F ready, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// A child process with its output in a file; stopped by pid when it goes.
class process {
public:
    process() = default;
    process(const process &) = delete;
    process &operator=(const process &) = delete;
    ~process() { stop(); }

    bool start(std::vector<std::string> const &argv, const std::string &output_path)
    {
        std::vector<char *> args;
        for (auto const &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
        }
        return rc == 0;
    }

    bool running() const
    {
        return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }

    void stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        bool gone = wait_until([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10);
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A temporary folder, removed with everything in it.
struct temp_dir {
    temp_dir()
    {
        char tmpl[] = "/tmp/ismwave-peer-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    std::string path;
};

// Output of a command, or the empty text when it cannot run.
inline std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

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
