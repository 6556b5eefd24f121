// A small rtl_tcp server for the test suite. It listens on a free loopback
// port, writes the port number to a file once it listens, serves one client:
// sends the 12-byte header, streams samples from a recording, and logs every
// 5-byte command it receives as one line "<command byte in hex> <parameter>".
// Options make it misbehave the ways a real server or network can.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Turns the command line into one server_options value, opens a loopback listener, publishes its
// port and then hands a single connection to serve. That function runs one poll loop that both
// feeds incoming bytes to command_log and pushes sample bytes, so commands are logged while the
// stream runs. A close the options ask for goes through finish, which ends the sending side first
// and keeps reading. The exit status is 0 when the connection ended, 1 when time ran out and 2 for
// a bad option or failed setup.
const char *usage_text =
        "Usage: rtl_tcp_server --port-file <file> [options]\n"
        "  --port-file <file>   write the listening port here (written whole, then renamed)\n"
        "  --log <file>         log every command received, one line each\n"
        "  --ipv6               listen on ::1 instead of 127.0.0.1\n"
        "  --tuner <n>          tuner type in the header (default 5, R820T)\n"
        "  --header <kind>      ok (default); short: 6 bytes, then close; short-open: 6 bytes,\n"
        "                       then keep the connection open; magic: wrong magic \"RT\\x01\\xff\"\n"
        "  --samples <file>     stream this recording after the header\n"
        "  --garbage <bytes>    stream this many random bytes instead\n"
        "  --after <what>       when the recording ends: idle (default, send nothing more),\n"
        "                       close, silence (send 128 forever), loop (repeat it)\n"
        "  --stop-after <bytes> stop sending after this many sample bytes, keep the connection\n"
        "  --close-after <bytes> close the connection after this many sample bytes\n"
        "  --rate <S/s>         pace the stream like a receiver at this sample rate\n"
        "  --timeout <s>        give up after this many seconds in any case (default 30)\n";

enum after_mode { AFTER_IDLE, AFTER_CLOSE, AFTER_SILENCE, AFTER_LOOP };

// The defaults describe a well-behaved server with no recording. Zero in stop_after, close_after
// or rate means no such limit. The two file names point into argv, so they stay valid as long as
// the process runs.
struct server_options {
    const char *port_file = nullptr;
    const char *log_file = nullptr;
    bool ipv6 = false;
    uint32_t tuner = 5;
    std::string header = "ok";
    std::vector<unsigned char> samples;
    after_mode after = AFTER_IDLE;
    uint64_t stop_after = 0;
    uint64_t close_after = 0;
    double rate = 0;
    int timeout = 30;
};

// Reads errno, so call it straight after the failing call, before anything else can overwrite the
// value.
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "rtl_tcp_server: %s: %s\n", what, strerror(errno));
    exit(2);
}

[[noreturn]] void usage_error(const char *msg)
{
    fprintf(stderr, "rtl_tcp_server: %s\n%s", msg, usage_text);
    exit(2);
}

std::vector<unsigned char> read_file(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fail(path);
    }
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    fclose(f);
    return data;
}

server_options parse_options(int argc, char **argv)
{
    server_options opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i past the value it returns, so the loop does not take that value for the next
        // option. With nothing left it ends the program, so callers never get a null pointer.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                usage_error(("missing value for " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--port-file") {
            opt.port_file = value();
        }
        else if (arg == "--log") {
            opt.log_file = value();
        }
        else if (arg == "--ipv6") {
            opt.ipv6 = true;
        }
        else if (arg == "--tuner") {
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 0x10 gives 16.
            opt.tuner = static_cast<uint32_t>(strtoul(value(), nullptr, 0));
        }
        else if (arg == "--header") {
            opt.header = value();
            if (opt.header != "ok" && opt.header != "short" && opt.header != "short-open" && opt.header != "magic") {
                usage_error("unknown header kind");
            }
        }
        else if (arg == "--samples") {
            // The whole recording is loaded before the server listens. It shares its buffer with
            // --garbage, so the later of the two options wins.
            opt.samples = read_file(value());
        }
        else if (arg == "--garbage") {
            size_t count = strtoull(value(), nullptr, 0);
            // The fixed seed makes the "random" bytes the same on each run, so a test that fails
            // on them can be repeated.
            std::mt19937 rng(1234);
            opt.samples.resize(count);
            for (auto &b : opt.samples) {
                b = static_cast<unsigned char>(rng());
            }
        }
        else if (arg == "--after") {
            std::string v = value();
            if (v == "idle") {
                opt.after = AFTER_IDLE;
            }
            else if (v == "close") {
                opt.after = AFTER_CLOSE;
            }
            else if (v == "silence") {
                opt.after = AFTER_SILENCE;
            }
            else if (v == "loop") {
                opt.after = AFTER_LOOP;
            }
            else {
                usage_error("unknown --after mode");
            }
        }
        else if (arg == "--stop-after") {
            opt.stop_after = strtoull(value(), nullptr, 0);
        }
        else if (arg == "--close-after") {
            opt.close_after = strtoull(value(), nullptr, 0);
        }
        else if (arg == "--rate") {
            opt.rate = strtod(value(), nullptr);
        }
        else if (arg == "--timeout") {
            opt.timeout = atoi(value());
        }
        else {
            usage_error(("unknown option " + arg).c_str());
        }
    }
    if (!opt.port_file) {
        usage_error("--port-file is required");
    }
    return opt;
}

int listen_loopback(bool ipv6, unsigned *port)
{
    int sock = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        fail("socket");
    }
    // Zeroing the address leaves the port at 0, which asks the system for any free one.
    sockaddr_storage addr = {};
    socklen_t len;
    if (ipv6) {
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        len = sizeof(*a6);
    }
    else {
        auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*a4);
    }
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), len) < 0) {
        fail("bind");
    }
    if (listen(sock, 1) < 0) {
        fail("listen");
    }
    // getsockname takes the buffer size in len and overwrites it, so it is set back to the full
    // storage size. The call is what reveals the port the system chose.
    len = sizeof(addr);
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) < 0) {
        fail("getsockname");
    }
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    return sock;
}

// Written under a temporary name and renamed, so a reader never sees half a number.
void write_port_file(const char *path, unsigned port)
{
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f) {
        fail(tmp.c_str());
    }
    fprintf(f, "%u\n", port);
    // Closing comes before the rename so that the buffered number has reached the file when the
    // final name appears.
    fclose(f);
    if (rename(tmp.c_str(), path) < 0) {
        fail("rename");
    }
}

// Returns true only when all len bytes were handed to the kernel. One send may take just a part,
// so the loop moves on by what was accepted and tries again.
bool send_all(int sock, const unsigned char *data, size_t len)
{
    while (len) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would kill the process.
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

// Rebuilds 5-byte commands from a byte stream that keeps no message borders. pending and have
// carry an incomplete command from one feed call to the next, so one object must serve the whole
// connection.
struct command_log {
    FILE *file = nullptr;
    unsigned char pending[5];
    size_t have = 0;

    void feed(const unsigned char *data, size_t len)
    {
        for (size_t i = 0; i < len; ++i) {
            pending[have++] = data[i];
            if (have < 5) {
                continue;
            }
            have = 0;
            // The parameter is big-endian: the bytes 02 00 1f 40 00 give 0x001f4000 and are logged
            // as "02 2048000". The casts come before the shifts because a byte promoted to int
            // could be shifted into the sign bit.
            uint32_t param = static_cast<uint32_t>(pending[1]) << 24 | static_cast<uint32_t>(pending[2]) << 16
                    | static_cast<uint32_t>(pending[3]) << 8 | pending[4];
            // Without a log file the bytes are still consumed and counted, only nothing is
            // written.
            if (!file) {
                continue;
            }
            if (pending[0] == 0x05) {
                // the frequency correction is signed
                fprintf(file, "%02x %d\n", pending[0], static_cast<int32_t>(param));
            }
            else {
                fprintf(file, "%02x %u\n", pending[0], param);
            }
            // Flushing after each line lets a test read the log while the server is still running.
            fflush(file);
        }
    }
};

// Ends the stream but keeps reading (and logging) until the client closes:
// closing with commands unread would reset the connection, and the client
// could lose samples that were already on their way.
int finish(int client, command_log &log, std::chrono::steady_clock::time_point deadline)
{
    // Shutting down only the sending side lets the client read what is queued and then see the end
    // of the stream, while its own commands can still arrive.
    shutdown(client, SHUT_WR);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd = {client, POLLIN, 0};
        // The 100 ms limit brings the loop back to the deadline check even when the client stays
        // silent.
        if (poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        unsigned char buf[4096];
        ssize_t n = recv(client, buf, sizeof(buf), 0);
        if (n <= 0) {
            return 0;
        }
        log.feed(buf, static_cast<size_t>(n));
    }
    fprintf(stderr, "rtl_tcp_server: timeout\n");
    return 1;
}

// Serves one client until it goes away, the options say to close, or the timeout.
int serve(int client, const server_options &opt, command_log &log)
{
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto deadline = start + std::chrono::seconds(opt.timeout);

    // Layout: four magic bytes, then the tuner type and the gain count as 32-bit big-endian
    // numbers. The remaining bytes start at zero, so setting only the last one makes the gain
    // count 29.
    unsigned char header[12] = {'R', 'T', 'L', '0'};
    if (opt.header == "magic") {
        memcpy(header, "RT\x01\xff", 4);
    }
    for (int i = 0; i < 4; ++i) {
        // The shifts are 24, 16, 8 and 0, so tuner 5 is sent as 00 00 00 05.
        header[4 + i] = static_cast<unsigned char>(opt.tuner >> (24 - 8 * i));
    }
    header[11] = 29; // gain steps of an R820T
    bool short_header = opt.header == "short" || opt.header == "short-open";
    // Six bytes end in the middle of the tuner field, so the client gets a full magic but an
    // incomplete header.
    if (!send_all(client, header, short_header ? 6 : sizeof(header))) {
        return 0;
    }
    if (opt.header == "short") {
        return finish(client, log, deadline);
    }
    // With short-open and magic no samples follow. The loop below then only logs commands until
    // the client leaves or the deadline passes.
    bool sending = !short_header && opt.header != "magic";

    // 128 is about the middle of the unsigned 8-bit range, so it stands for no signal.
    static const std::vector<unsigned char> silence(65536, 128);
    size_t pos = 0;           // position in the recording
    bool in_silence = false;  // the recording is over and silence follows
    uint64_t sent = 0;

    for (;;) {
        auto now = clock::now();
        if (now >= deadline) {
            fprintf(stderr, "rtl_tcp_server: timeout\n");
            return 1;
        }
        size_t allowed = 65536;
        if (opt.rate > 0) {
            double elapsed = std::chrono::duration<double>(now - start).count();
            // A sample takes two bytes. At 250000 S/s, 0.1 s after the start, 50000 bytes are due;
            // with 40000 already sent the budget is 10000. Working from the total since the start
            // means that late wake-ups are caught up instead of adding up.
            double budget = elapsed * opt.rate * 2 - static_cast<double>(sent);
            // Clearing the lowest bit keeps the paced amount even, in whole samples. Below 2
            // nothing is due, and this test also catches a negative budget before it is cast to an
            // unsigned type.
            allowed = budget < 2 ? 0 : std::min<size_t>(allowed, static_cast<size_t>(budget) & ~size_t(1));
        }
        uint64_t limit = opt.close_after ? opt.close_after : opt.stop_after;
        if (sending && limit) {
            // Trims the last chunk to end exactly on the limit: with a limit of 100000 and 65536
            // sent, 34464 remain. The subtraction cannot wrap, because reaching the limit ends the
            // sending below.
            allowed = static_cast<size_t>(std::min<uint64_t>(allowed, limit - sent));
        }

        pollfd pfd = {client, POLLIN, 0};
        // POLLOUT is requested only when there is something to send. A writable socket would
        // otherwise wake poll at once and the loop would spin.
        if (sending && allowed) {
            pfd.events |= POLLOUT;
        }
        // While pacing holds the stream back, 5 ms is a short nap until more bytes fall due;
        // otherwise poll wakes by itself when the socket is ready.
        int ready = poll(&pfd, 1, sending && !allowed ? 5 : 100);
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        if (ready <= 0) {
            continue;
        }
        // Hang-up and error are handled by reading as well: recv then returns the remaining
        // commands, or 0 or an error that ends the connection.
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            unsigned char buf[4096];
            ssize_t n = recv(client, buf, sizeof(buf), 0);
            if (n <= 0) {
                return 0; // the client went away
            }
            log.feed(buf, static_cast<size_t>(n));
        }
        if (!(pfd.revents & POLLOUT)) {
            continue;
        }

        const unsigned char *chunk;
        size_t len;
        if (!in_silence && pos < opt.samples.size()) {
            chunk = opt.samples.data() + pos;
            len = std::min(allowed, opt.samples.size() - pos);
        }
        else {
            chunk = silence.data();
            len = std::min(allowed, silence.size());
        }
        ssize_t n = send(client, chunk, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0; // the client closed the connection
        }
        sent += static_cast<uint64_t>(n);
        if (!in_silence) {
            // Advances by what send accepted, not by what was offered, so a partial send continues
            // at the right byte. During silence pos stays put, and the switch below is not entered
            // again.
            pos += static_cast<size_t>(n);
        }
        if (opt.close_after && sent >= opt.close_after) {
            return finish(client, log, deadline);
        }
        if (opt.stop_after && sent >= opt.stop_after) {
            sending = false;
        }
        if (!in_silence && pos >= opt.samples.size()) {
            switch (opt.after) {
            case AFTER_IDLE:
                sending = false;
                break;
            case AFTER_CLOSE:
                return finish(client, log, deadline);
            case AFTER_SILENCE:
                in_silence = true;
                break;
            case AFTER_LOOP:
                pos = 0;
                // An empty recording has nothing to repeat, so looping becomes endless silence.
                if (opt.samples.empty()) {
                    in_silence = true;
                }
                break;
            }
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    server_options opt = parse_options(argc, argv);
    command_log log;
    if (opt.log_file) {
        log.file = fopen(opt.log_file, "w");
        if (!log.file) {
            fail(opt.log_file);
        }
    }
    unsigned port = 0;
    int listener = listen_loopback(opt.ipv6, &port);
    // The file appears only after listen succeeded, so whoever reads the port can connect at once.
    write_port_file(opt.port_file, port);

    pollfd pfd = {listener, POLLIN, 0};
    // This limit covers only the wait for a client; serve starts its own deadline once the client
    // is connected.
    if (poll(&pfd, 1, opt.timeout * 1000) <= 0) {
        fprintf(stderr, "rtl_tcp_server: nobody connected\n");
        return 1;
    }
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
        fail("accept");
    }
    // One client is all this process serves, so the listener goes away before the stream begins.
    close(listener);
    int status = serve(client, opt, log);
    close(client);
    if (log.file) {
        fclose(log.file);
    }
    return status;
}
