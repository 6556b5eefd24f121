// The relay runs one thread of its own, which accepts clients and sends them
// samples, one client at a time; a second one waits in the listen backlog.
//
// The processing thread copies each block into a buffer the relay owns,
// under the one lock, and wakes the relay; the relay swaps that buffer for
// its sending buffer and sends outside the lock. So publishing never waits
// for a client: a slow client misses blocks and always gets the newest one
// next, never a backlog. The relay thread touches nothing of the
// configuration or the outputs; its log lines wait in a small queue until the
// processing thread prints them with the next block.
#include "output_rtltcp.h"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "logger.h"
#include "sdr.h"

namespace {
constexpr int RELAY_LOG_QUEUE = 64;
// A client that takes no byte for this long is taken to be gone.
constexpr int RELAY_SEND_TIMEOUT_S = 10;

struct relay_log_entry {
    log_level level;
    const char *src;
    const char *socket_call; // set: a socket error line for the error stream
    int socket_err;
    char msg[120];
};

struct rtltcp_server {
    sockaddr_storage addr;
    socklen_t addr_len;
    int listen_sock = -1;
    pthread_t thread;

    std::mutex lock;
    std::condition_variable cond;
    // under the lock
    int client_count = 0;
    int client_sock = -1; // the client being served, for stopping
    bool stopping = false;
    unsigned frame_counter = 0;
    bool frame_fresh = false; // the relay has not taken the newest block yet
    uint8_t *frame_data = nullptr;
    size_t frame_cap = 0;
    uint32_t frame_len = 0;
    relay_log_entry log_queue[RELAY_LOG_QUEUE];
    int log_count = 0;
    int log_dropped = 0;
    log_level dropped_level = LOG_TRACE; // the most severe of the dropped lines

    // the relay thread's own
    uint8_t *send_data = nullptr;
    size_t send_cap = 0;
    uint32_t send_len = 0;
    unsigned send_counter = 0;

    r_config *cfg; // kept for reference only, never touched by the relay thread
};

struct raw_output_rtltcp {
    raw_output output; // first, so the output pointer is the relay's
    rtltcp_server server;
};

// Relay thread: queue a line for the processing thread; full queue drops it.
void relay_log(rtltcp_server *srv, log_level level, const char *src, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void relay_log(rtltcp_server *srv, log_level level, const char *src, const char *fmt, ...)
{
    std::lock_guard<std::mutex> guard(srv->lock);
    if (srv->log_count >= RELAY_LOG_QUEUE) {
        srv->log_dropped++;
        if (level < srv->dropped_level) {
            srv->dropped_level = level;
        }
        return;
    }
    relay_log_entry &e = srv->log_queue[srv->log_count++];
    e.level = level;
    e.src = src;
    e.socket_call = nullptr;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(e.msg, sizeof(e.msg), fmt, ap);
    va_end(ap);
}

void relay_socket_error(rtltcp_server *srv, const char *call, int err)
{
    std::lock_guard<std::mutex> guard(srv->lock);
    if (srv->log_count >= RELAY_LOG_QUEUE) {
        srv->log_dropped++;
        srv->dropped_level = LOG_ERROR < srv->dropped_level ? LOG_ERROR : srv->dropped_level;
        return;
    }
    relay_log_entry &e = srv->log_queue[srv->log_count++];
    e.socket_call = call;
    e.socket_err = err;
}

// Processing thread: print what the relay thread queued.
void drain_log(rtltcp_server *srv)
{
    relay_log_entry lines[RELAY_LOG_QUEUE];
    int count, dropped;
    log_level dropped_level;
    {
        std::lock_guard<std::mutex> guard(srv->lock);
        count = srv->log_count;
        dropped = srv->log_dropped;
        dropped_level = srv->dropped_level;
        memcpy(lines, srv->log_queue, sizeof(relay_log_entry) * static_cast<size_t>(count));
        srv->log_count = 0;
        srv->log_dropped = 0;
        srv->dropped_level = LOG_TRACE;
    }
    for (int i = 0; i < count; ++i) {
        if (lines[i].socket_call) {
            print_socket_error(lines[i].socket_call, lines[i].socket_err);
        }
        else {
            print_log(lines[i].level, lines[i].src, lines[i].msg);
        }
    }
    if (dropped) {
        print_logf(dropped_level, "rtl_tcp", "%d more messages of the relay dropped", dropped);
    }
}

bool send_all(int sock, const uint8_t *data, size_t len)
{
    while (len) {
        ssize_t n = send(sock, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

const char *command_name(unsigned cmd)
{
    static const char *const names[] = {
            "SET_FREQ", "SET_SAMPLE_RATE", "SET_GAIN_MODE", "SET_GAIN", "SET_FREQ_CORRECTION",
            "SET_IF_TUNER_GAIN", "SET_TEST_MODE", "SET_AGC_MODE", "SET_DIRECT_SAMPLING", "SET_OFFSET_TUNING",
            "SET_RTL_XTAL", "SET_TUNER_XTAL", "SET_TUNER_GAIN_BY_ID", "SET_BIAS_TEE",
    };
    return cmd >= 1 && cmd <= 14 ? names[cmd - 1] : nullptr;
}

// Commands are a command byte and a big-endian parameter. Only what one
// receive brought is parsed; a partial command at its end is dropped.
void log_commands(rtltcp_server *srv, const uint8_t *buf, size_t len)
{
    for (size_t i = 0; i + 5 <= len; i += 5) {
        unsigned cmd = buf[i];
        uint32_t param = static_cast<uint32_t>(buf[i + 1]) << 24 | static_cast<uint32_t>(buf[i + 2]) << 16
                | static_cast<uint32_t>(buf[i + 3]) << 8 | buf[i + 4];
        if (const char *name = command_name(cmd)) {
            relay_log(srv, LOG_DEBUG, "rtl_tcp", "received command %s with %u", name, param);
        }
        else {
            relay_log(srv, LOG_WARNING, "rtl_tcp", "received unknown command %u with %u", cmd, param);
        }
    }
}

void serve_client(rtltcp_server *srv, int sock)
{
    // "RTL0", tuner type 0 (unknown), no gain steps
    static const uint8_t header[12] = {'R', 'T', 'L', '0'};
    if (!send_all(sock, header, sizeof(header))) {
        return;
    }
    unsigned last;
    {
        std::lock_guard<std::mutex> guard(srv->lock);
        // differs from every counter the relay holds, so the newest block goes out at once
        last = srv->frame_counter + 9;
    }
    for (;;) {
        pollfd pfd = {sock, POLLIN, 0};
        if (poll(&pfd, 1, 0) > 0) {
            uint8_t buf[128];
            ssize_t n = recv(sock, buf, sizeof(buf), 0);
            if (n <= 0) {
                return;
            }
            log_commands(srv, buf, static_cast<size_t>(n));
            continue;
        }
        {
            std::unique_lock<std::mutex> guard(srv->lock);
            srv->cond.wait(guard, [&] { return srv->stopping || srv->frame_fresh || (srv->send_len && srv->send_counter != last); });
            if (srv->stopping) {
                return;
            }
            if (srv->frame_fresh) {
                std::swap(srv->frame_data, srv->send_data);
                std::swap(srv->frame_cap, srv->send_cap);
                srv->send_len = srv->frame_len;
                srv->send_counter = srv->frame_counter;
                srv->frame_fresh = false;
            }
        }
        if (srv->send_len && srv->send_counter != last) {
            last = srv->send_counter;
            if (!send_all(sock, srv->send_data, srv->send_len)) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    relay_log(srv, LOG_ERROR, "rtl_tcp", "send not ready for write?");
                }
                return;
            }
        }
    }
}

void *accept_thread(void *arg)
{
    auto *srv = static_cast<rtltcp_server *>(arg);
    for (;;) {
        int sock = accept4(srv->listen_sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0) {
            int err = errno;
            {
                std::lock_guard<std::mutex> guard(srv->lock);
                if (srv->stopping) {
                    break;
                }
            }
            if (err != EINTR && err != ECONNABORTED) {
                relay_socket_error(srv, "ERROR on accept", err);
                usleep(100000); // out of descriptors, say: no busy loop
            }
            continue;
        }
        sockaddr_storage peer;
        socklen_t peer_len = sizeof(peer);
        char host[NI_MAXHOST], port[NI_MAXSERV];
        int rc = getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &peer_len) == 0
                ? getnameinfo(reinterpret_cast<sockaddr *>(&peer), peer_len, host, sizeof(host), port, sizeof(port),
                        NI_NUMERICHOST | NI_NUMERICSERV)
                : EAI_SYSTEM;
        if (rc != 0) {
            relay_log(srv, LOG_ERROR, "accept_thread", "failed to convert address to string (code=%d)", rc);
            close(sock);
            continue;
        }
        timeval timeout = {RELAY_SEND_TIMEOUT_S, 0};
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        {
            std::lock_guard<std::mutex> guard(srv->lock);
            if (srv->stopping) {
                close(sock);
                break;
            }
            srv->client_sock = sock;
            srv->client_count++;
        }
        relay_log(srv, LOG_NOTICE, "rtl_tcp", "client connected from %s port %s", host, port);
        serve_client(srv, sock);
        {
            std::lock_guard<std::mutex> guard(srv->lock);
            srv->client_count--;
            srv->client_sock = -1;
        }
        relay_log(srv, LOG_NOTICE, "rtl_tcp", "client disconnected from %s port %s", host, port);
        close(sock);
    }
    return nullptr;
}

// Processing thread: publish one block, as unsigned 8-bit I/Q.
void raw_output_rtltcp_frame(raw_output *output, const uint8_t *data, uint32_t len, int sample_size)
{
    rtltcp_server *srv = &reinterpret_cast<raw_output_rtltcp *>(output)->server;
    drain_log(srv);
    // rtl_tcp carries 8-bit samples: 16-bit ones are scaled down as the cu8 dump does
    uint32_t out_len = sample_size == 4 ? len / 4 * 2 : len;
    {
        std::lock_guard<std::mutex> guard(srv->lock);
        if (out_len > srv->frame_cap) {
            auto *grown = static_cast<uint8_t *>(realloc(srv->frame_data, out_len));
            if (!grown) {
                WARN_REALLOC("raw_output_rtltcp_frame");
                return;
            }
            srv->frame_data = grown;
            srv->frame_cap = out_len;
        }
        if (sample_size == 4) {
            for (uint32_t i = 0; i < out_len; ++i) {
                int16_t v;
                memcpy(&v, data + 2 * i, sizeof(v));
                srv->frame_data[i] = static_cast<uint8_t>(v / 256 - 128);
            }
        }
        else {
            memcpy(srv->frame_data, data, out_len);
        }
        srv->frame_len = out_len;
        srv->frame_counter++;
        srv->frame_fresh = true;
    }
    srv->cond.notify_all();
}

void raw_output_rtltcp_free(raw_output *output)
{
    auto *relay = reinterpret_cast<raw_output_rtltcp *>(output);
    rtltcp_server *srv = &relay->server;
    print_log(LOG_NOTICE, "rtl_tcp server", "Stopping rtl_tcp server...");
    {
        std::lock_guard<std::mutex> guard(srv->lock);
        srv->stopping = true;
        if (srv->client_sock >= 0) {
            // wakes a send to a client that takes nothing
            shutdown(srv->client_sock, SHUT_RDWR);
        }
    }
    // wakes the accept
    shutdown(srv->listen_sock, SHUT_RDWR);
    srv->cond.notify_all();
    pthread_join(srv->thread, nullptr);
    drain_log(srv);
    close(srv->listen_sock);
    free(srv->frame_data);
    free(srv->send_data);
    delete relay;
}
} // namespace

raw_output *raw_output_rtltcp_create(const char *host, const char *port, r_config *cfg)
{
    auto *relay = new (std::nothrow) raw_output_rtltcp;
    if (!relay) {
        WARN_CALLOC("raw_output_rtltcp_create");
        return nullptr;
    }
    relay->output.frame = raw_output_rtltcp_frame;
    relay->output.free = raw_output_rtltcp_free;
    rtltcp_server *srv = &relay->server;
    srv->cfg = cfg;

    if (!host || !port) {
        fprintf(stderr, "rtl_tcp server: host or port missing\n");
        exit(1);
    }
    // the resolver takes a number above 65535 modulo 65536: another port than the one asked for
    char *end = nullptr;
    unsigned long number = strtoul(port, &end, 10);
    if (*port >= '0' && *port <= '9' && *end == '\0' && number > 65535) {
        print_logf(LOG_ERROR, "rtltcp_server_start", "Invalid port %s", port);
        exit(1);
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_PASSIVE;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(host, port, &hints, &res);
    if (rc != 0) {
        print_log(LOG_ERROR, "rtltcp_server_start", gai_strerror(rc));
        exit(1);
    }
    srv->listen_sock = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (srv->listen_sock < 0) {
        print_socket_error("socket", errno);
        exit(1);
    }
    memcpy(&srv->addr, res->ai_addr, res->ai_addrlen);
    srv->addr_len = res->ai_addrlen;
    freeaddrinfo(res);
    int on = 1;
    // a restart must not wait for the old connections' TIME_WAIT to pass
    setsockopt(srv->listen_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(srv->listen_sock, reinterpret_cast<sockaddr *>(&srv->addr), srv->addr_len) < 0) {
        print_socket_error("error on binding", errno);
        exit(1);
    }
    if (listen(srv->listen_sock, 1) < 0) {
        print_socket_error("listen", errno);
        exit(1);
    }
    // the address bound, so that port "0" announces the port the system chose
    srv->addr_len = sizeof(srv->addr);
    getsockname(srv->listen_sock, reinterpret_cast<sockaddr *>(&srv->addr), &srv->addr_len);
    char host_str[NI_MAXHOST], port_str[NI_MAXSERV];
    rc = getnameinfo(reinterpret_cast<sockaddr *>(&srv->addr), srv->addr_len, host_str, sizeof(host_str), port_str,
            sizeof(port_str), NI_NUMERICHOST | NI_NUMERICSERV);
    if (rc != 0) {
        print_logf(LOG_ERROR, "rtltcp_server_start", "failed to convert address to string (code=%d)", rc);
        exit(1);
    }
    print_logf(LOG_CRITICAL, "rtl_tcp server", "Serving rtl_tcp on address %s %s", host_str, port_str);

    // signals are for the processing thread: the relay blocks them all
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    rc = pthread_create(&srv->thread, nullptr, accept_thread, srv);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        fprintf(stderr, "%s: error in pthread_create, rc: %d\n", "rtltcp_server_start", -1);
        exit(1);
    }
    return &relay->output;
}
