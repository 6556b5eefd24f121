// The rtl_tcp relay against real loopback clients: the header, byte-identical
// blocks, one client at a time, client commands logged and ignored, 16-bit
// input sent as 8-bit, and clients that misbehave or never read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "logger.h"
#include "output_rtltcp.h"

namespace {
using bytes = std::vector<uint8_t>;

// What reaches the log, one "<level> <source>: <message>" line each.
struct log_lines {
    std::vector<std::string> lines;
    log_lines() { r_logger_set_log_handler(handler, this); }
    ~log_lines() { r_logger_set_log_handler(nullptr, nullptr); }
    static void handler(log_level level, const char *src, const char *msg, void *user)
    {
        static_cast<log_lines *>(user)->lines.push_back(std::to_string(level) + " " + src + ": " + msg);
    }
    std::vector<std::string> from(const std::string &src) const
    {
        std::vector<std::string> picked;
        for (auto const &l : lines) {
            if (l.find(" " + src + ": ") != std::string::npos) {
                picked.push_back(l);
            }
        }
        return picked;
    }
};

struct relay {
    log_lines &log;
    raw_output *out;
    unsigned port = 0;
    explicit relay(log_lines &l) : log(l), out(raw_output_rtltcp_create("127.0.0.1", "0", nullptr))
    {
        const std::string serving = "2 rtl_tcp server: Serving rtl_tcp on address 127.0.0.1 ";
        for (auto const &line : log.lines) {
            if (line.rfind(serving, 0) == 0) {
                port = static_cast<unsigned>(std::stoul(line.substr(serving.size())));
            }
        }
    }
    ~relay() { raw_output_free(out); }
    void publish(const bytes &block, int sample_size = 2)
    {
        raw_output_frame(out, block.data(), static_cast<uint32_t>(block.size()), sample_size);
    }
};

int connect_to(unsigned port)
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    return sock;
}

bool readable(int sock, int wait_ms)
{
    pollfd pfd = {sock, POLLIN, 0};
    return poll(&pfd, 1, wait_ms) > 0;
}

// Exactly n bytes, or what came before the peer closed or 10 s passed.
bytes read_n(int sock, size_t n)
{
    bytes data(n);
    size_t got = 0;
    while (got < n && readable(sock, 10000)) {
        ssize_t r = recv(sock, data.data() + got, n - got, 0);
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    data.resize(got);
    return data;
}

bytes random_block(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto &v : b) {
        v = static_cast<uint8_t>(rng());
    }
    return b;
}

const bytes rtl_header = {'R', 'T', 'L', '0', 0, 0, 0, 0, 0, 0, 0, 0};

// Blocks that say which they are: the index and the size in their first
// bytes, then random bytes. A client may miss blocks, so what it receives is
// checked block by block against what was published.
struct block_stream {
    relay &r;
    std::vector<bytes> published;
    void publish(size_t size)
    {
        bytes b = random_block(size, static_cast<unsigned>(published.size()) + 1);
        uint32_t head[2] = {static_cast<uint32_t>(published.size()), static_cast<uint32_t>(size)};
        memcpy(b.data(), head, sizeof(head));
        published.push_back(b);
        r.publish(b);
    }
    // Reads whole blocks until the one with index `last`; returns the
    // indices received, which must rise, each block byte for byte as published.
    std::vector<uint32_t> expect_until(int sock, uint32_t last)
    {
        std::vector<uint32_t> got;
        while (got.empty() || got.back() != last) {
            bytes head = read_n(sock, 8);
            if (head.size() != 8) {
                ADD_FAILURE() << "stream ended before block " << last;
                break;
            }
            uint32_t h[2];
            memcpy(h, head.data(), 8);
            if (h[0] >= published.size() || h[1] != published[h[0]].size() || (!got.empty() && h[0] <= got.back())) {
                ADD_FAILURE() << "block " << h[0] << " of " << h[1] << " bytes out of place";
                break;
            }
            head.resize(8);
            bytes rest = read_n(sock, h[1] - 8);
            head.insert(head.end(), rest.begin(), rest.end());
            EXPECT_EQ(head, published[h[0]]) << "block " << h[0];
            got.push_back(h[0]);
        }
        return got;
    }
};

TEST(RtlTcpRelay, TwoClientsInTurnGetTheHeaderAndTheBlocksAsPublished)
{
    log_lines log;
    relay r(log);
    ASSERT_NE(r.port, 0u);
    block_stream stream{r};
    constexpr size_t BLOCK = 65536;

    int a = connect_to(r.port);
    EXPECT_EQ(read_n(a, 12), rtl_header);
    for (uint32_t i = 0; i < 2; ++i) {
        stream.publish(BLOCK);
        EXPECT_EQ(stream.expect_until(a, i), std::vector<uint32_t>{i});
    }

    // a second client waits in the backlog while the first is served
    int b = connect_to(r.port);
    // SET_FREQ 433.92 MHz, an unknown command 200, SET_GAIN 28.7 dB and two stray bytes
    const uint8_t commands[] = {1, 0x19, 0xdd, 0x18, 0x00, 200, 0, 0, 0, 1, 4, 0, 0, 1, 0x1f, 0xaa, 0xbb};
    ASSERT_EQ(send(a, commands, sizeof(commands), 0), static_cast<ssize_t>(sizeof(commands)));
    for (uint32_t i = 2; i < 4; ++i) {
        stream.publish(BLOCK);
        EXPECT_EQ(stream.expect_until(a, i), std::vector<uint32_t>{i}) << "the stream goes on after the commands";
    }
    EXPECT_FALSE(readable(b, 200)) << "the second client was served before the first left";
    close(a);

    // The relay finds the first client gone at the latest when it sends to
    // it; the second then gets the newest block at once: the one it still
    // holds (3) or the one that showed it the first had left (4).
    stream.publish(BLOCK);
    EXPECT_EQ(read_n(b, 12), rtl_header);
    std::vector<uint32_t> got = stream.expect_until(b, 4);
    EXPECT_TRUE(got == std::vector<uint32_t>{4} || got == (std::vector<uint32_t>{3, 4}));
    stream.publish(BLOCK);
    EXPECT_EQ(stream.expect_until(b, 5), std::vector<uint32_t>{5});
    close(b);
    stream.publish(16); // the send that finds the second client gone

    raw_output_free(r.out);
    r.out = nullptr;
    std::vector<std::string> commands_logged;
    for (auto const &l : log.from("rtl_tcp")) {
        if (l.find("command") != std::string::npos) {
            commands_logged.push_back(l);
        }
    }
    EXPECT_EQ(commands_logged, (std::vector<std::string>{
                                       "7 rtl_tcp: received command SET_FREQ with 433920000",
                                       "4 rtl_tcp: received unknown command 200 with 1",
                                       "7 rtl_tcp: received command SET_GAIN with 287",
                               }));
    int connected = 0, disconnected = 0;
    for (auto const &l : log.from("rtl_tcp")) {
        connected += l.rfind("5 rtl_tcp: client connected from 127.0.0.1 port ", 0) == 0;
        disconnected += l.rfind("5 rtl_tcp: client disconnected from 127.0.0.1 port ", 0) == 0;
    }
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(disconnected, 2);
    EXPECT_EQ(log.from("rtl_tcp server").back(), "5 rtl_tcp server: Stopping rtl_tcp server...");
}

TEST(RtlTcpRelay, SixteenBitSamplesGoOutAsEightBitOnes)
{
    log_lines log;
    relay r(log);
    struct {
        int16_t in;
        uint8_t out;
    } const rows[] = {{-32768, 0}, {-257, 127}, {-1, 128}, {0, 128}, {255, 128}, {256, 129}, {32767, 255}, {-12345, 80}};
    bytes block;
    bytes expected;
    for (auto const &row : rows) {
        uint8_t raw[2];
        memcpy(raw, &row.in, 2);
        block.insert(block.end(), raw, raw + 2);
        expected.push_back(row.out);
    }
    block.push_back(0x55); // a partial sample at the end is not sent
    int c = connect_to(r.port);
    EXPECT_EQ(read_n(c, 12), rtl_header);
    r.publish(block, 4);
    EXPECT_EQ(read_n(c, expected.size()), expected);
    EXPECT_FALSE(readable(c, 100));
    close(c);
}

TEST(RtlTcpRelay, ClientsThatLeaveMidBlockSendGarbageOrNeverReadBlockNothing)
{
    log_lines log;
    relay r(log);
    block_stream stream{r};
    constexpr size_t BIG = 1 << 20;

    // leaves in the middle of a block, with bytes unread
    int a = connect_to(r.port);
    EXPECT_EQ(read_n(a, 12), rtl_header);
    stream.publish(BIG);
    EXPECT_EQ(read_n(a, 1000).size(), 1000u);
    close(a);

    // the next one is served; its garbage is taken as commands and ignored
    int b = connect_to(r.port);
    stream.publish(4096);
    EXPECT_EQ(read_n(b, 12), rtl_header);
    stream.expect_until(b, 1);
    bytes garbage = random_block(1000, 7);
    ASSERT_EQ(send(b, garbage.data(), garbage.size(), 0), static_cast<ssize_t>(garbage.size()));
    for (uint32_t i = 2; i < 5; ++i) {
        stream.publish(4096);
        EXPECT_EQ(stream.expect_until(b, i), std::vector<uint32_t>{i});
    }
    close(b);

    // one that never reads: publishing goes on at full speed, and the
    // relay still stops while its send to that client is stuck
    int c = connect_to(r.port);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
        stream.publish(BIG);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    raw_output_free(r.out);
    r.out = nullptr;
    close(c);
    EXPECT_EQ(log.from("rtl_tcp server").back(), "5 rtl_tcp server: Stopping rtl_tcp server...");
}

TEST(RtlTcpRelay, AddressInUseEndsTheProgram)
{
    // a listener of the test's own holds the port (no relay thread may run in a death test)
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    std::string port = std::to_string(ntohs(addr.sin_port));
    EXPECT_EXIT(raw_output_rtltcp_create("127.0.0.1", port.c_str(), nullptr), testing::ExitedWithCode(1),
            "^error on binding: socket error 98 \\(Address already in use\\)\\.\n$");
    // a service name that no local table knows: resolving it asks no server
    EXPECT_EXIT(raw_output_rtltcp_create("127.0.0.1", "no-such-service", nullptr), testing::ExitedWithCode(1),
            "^rtltcp_server_start: Servname not supported for ai_socktype\n$");
    EXPECT_EXIT(raw_output_rtltcp_create("127.0.0.1", "99999", nullptr), testing::ExitedWithCode(1),
            "^rtltcp_server_start: Invalid port 99999\n$");
    close(holder);
}

} // namespace
