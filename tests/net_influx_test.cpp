// The InfluxDB output: its line protocol, and delivery to a real influxd
// and to a scripted server that answers with errors or garbage.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "data.h"
#include "logger.h"
#include "net_mgr.h"
#include "output_influx.h"

#include "death_text.h"
#include "net_peers.h"

namespace {

// Each case pairs a record with the exact line it must become, and the table covers the timestamp,
// tag, field and skipping rules. In the first case the model becomes the measurement, id and
// channel become tags, and 1700000000.123456 seconds is written as nanoseconds,
// 1700000000123456000. In the third, a leading underscore turns into x, while spaces, commas and
// equals signs in names and tags turn into underscores.
TEST(InfluxLine, LineProtocol)
{
    struct {
        const char *name;
        data_record *record;
        const char *expected; // empty: the record is skipped
    } cases[] = {
            {"measurement, tags in record order, fields, microsecond time",
                    data_make("time", "", VT_STRING, "1700000000.123456", "model", "", VT_STRING, "Acurite-Tower",
                            "id", "", VT_INT, 1234, "channel", "", VT_STRING, "A", "temperature_C", "", VT_DOUBLE,
                            21.5, "humidity", "", VT_INT, 40, nullptr),
                    "Acurite-Tower,id=1234,channel=A temperature_C=21.500000,humidity=40 1700000000123456000\n"},
            {"no model: the host's measurement; whole seconds",
                    data_make("time", "", VT_STRING, "1700000000", "enabled", "", VT_INT, 3, nullptr),
                    "ismwave_host enabled=3 1700000000000000000\n"},
            {"names and tag values made safe, strings escaped",
                    data_make("model", "", VT_STRING, "_Acme TH,2", "id", "", VT_STRING, "a b=c", "mic", "", VT_STRING,
                            "CRC", "note", "", VT_STRING, "say \"hi\"\\\n\t", "odd key", "", VT_INT, 1, nullptr),
                    "xAcme_TH_2,id=a_b_c,mic=CRC note=\"say \\\"hi\\\"\\\\\\n\\t\",odd_key=1\n"},
            {"a date, a sample position and other text are no timestamps",
                    data_make("time", "", VT_STRING, "2024-05-01 12:00:00", "model", "", VT_STRING, "M", "v", "",
                            VT_INT, 1, nullptr),
                    "M v=1\n"},
            {"a sample position", data_make("time", "", VT_STRING, "@0.5s", "model", "", VT_STRING, "M", "v", "", VT_INT, 1, nullptr),
                    "M v=1\n"},
            {"digits then text", data_make("time", "", VT_STRING, "17000x", "model", "", VT_STRING, "M", "v", "", VT_INT, 1, nullptr),
                    "M v=1\n"},
            {"arrays, nested records, empty tags and non-finite numbers",
                    data_make("model", "", VT_STRING, "M", "channel", "", VT_STRING, "", "rows", "", VT_ARRAY,
                            data_array(0, VT_INT, nullptr), "sub", "", VT_RECORD,
                            data_make("a", "", VT_STRING, "x\"y", nullptr), "bad", "", VT_DOUBLE, NAN, "inf", "",
                            VT_DOUBLE, INFINITY, nullptr),
                    "M rows=\"array\",sub=\"{\\\"a\\\":\\\"x\\\\\\\"y\\\"}\"\n"},
            {"no field at all", data_make("model", "", VT_STRING, "M", "id", "", VT_INT, 1, nullptr), ""},
            {"only non-finite fields", data_make("model", "", VT_STRING, "M", "v", "", VT_DOUBLE, NAN, nullptr), ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The text already in the buffer shows that the formatter appends, and that a skipped
        // record leaves the buffer as it was.
        std::string lines = "before\n";
        bool written = influx_format_line(c.record, "host", lines);
        // An empty expected string also means that the function must return false.
        EXPECT_EQ(written, *c.expected != '\0');
        EXPECT_EQ(lines, std::string("before\n") + c.expected);
        // The table holds the only pointer to each record, so the loop frees it after its last
        // use.
        data_free(c.record);
    }
}

// User info before the host is replaced as a whole, while in the query only the values of p, token
// and password are masked. The user name in u=bob, the other parameters and the fragment stay
// readable.
TEST(InfluxUrl, SecretsAreRedactedForTheLog)
{
    EXPECT_EQ(influx_redact_url("http://bob:pw@h:8086/write?db=x&u=bob&p=secret&token=t0k#f"),
            "http://***@h:8086/write?db=x&u=bob&p=***&token=***#f");
    EXPECT_EQ(influx_redact_url("http://h/api/v2/write?org=o&bucket=b&password=pw"),
            "http://h/api/v2/write?org=o&bucket=b&password=***");
    // A URL without credentials must come back unchanged.
    EXPECT_EQ(influx_redact_url("http://h/write?db=x"), "http://h/write?db=x");
}

// Sends three points through the output to a real server and reads them back with its own client,
// so both the format and the delivery are checked.
TEST(InfluxOutput, PointsReachTheServerWithTagsFieldsAndTimes)
{
    peers::influxdb server;
    // A failed ASSERT inside start() returns only from start(), so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(server.start());
    net_mgr *mgr = net_mgr_create();
    std::string spec = "influx://127.0.0.1:" + std::to_string(server.port) + "/write?db=test,token=sesame";
    data_output *out = data_output_influx_create(mgr, spec.data());
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 3; ++i) {
        // Builds 1700000000.25, 1700000001.25 and 1700000002.25, which the server reports as
        // 22:13:20.25Z and the two following seconds.
        std::string time = "170000000" + std::to_string(i) + ".25";
        data_record *rec = data_make("time", "", VT_STRING, time.c_str(), "model", "", VT_STRING, "Acme TH",
                "id", "", VT_INT, 7 + i, "channel", "", VT_STRING, "B", "temperature_C", "", VT_DOUBLE, 20.0 + i,
                "note", "", VT_STRING, "a \"quote\" and \\", nullptr);
        data_output_print(out, rec);
        data_free(rec);
        net_mgr_poll(mgr);
    }
    // The points must have left the queue before the query runs, or rows would be missing.
    net_mgr_drain(mgr, 10000);
    std::string rows = server.query("SELECT * FROM \"Acme_TH\"");
    // the client quotes the stored text as CSV: a "quote" and \ .
    EXPECT_EQ(rows, "name,time,channel,id,note,temperature_C\n"
                    "Acme_TH,2023-11-14T22:13:20.25Z,B,7,\"a \"\"quote\"\" and \\\",20\n"
                    "Acme_TH,2023-11-14T22:13:21.25Z,B,8,\"a \"\"quote\"\" and \\\",21\n"
                    "Acme_TH,2023-11-14T22:13:22.25Z,B,9,\"a \"\"quote\"\" and \\\",22\n");
    // SELECT * lists tags and fields alike, so this second query is what proves that channel and
    // id were stored as tags.
    EXPECT_EQ(server.query("SHOW TAG KEYS FROM \"Acme_TH\""), "name,tagKey\nAcme_TH,channel\nAcme_TH,id\n");
    // The output was created on the manager, so it is freed first.
    data_output_free(out);
    net_mgr_free(mgr);
}

// A scripted HTTP server: answers each request with the next reply and keeps
// every request body.
struct scripted_server {
    int fd = -1;
    int port = 0;
    std::vector<std::string> replies;
    std::vector<std::string> bodies;
    std::thread thread;
    std::atomic<bool> done{false};

    void start()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so the kernel picks a free one, and getsockname
        // below reads it back for the test's URL.
        bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        // Listening starts before the thread does, so a client can connect as soon as start()
        // returns, even if accept has not been reached.
        listen(fd, 4);
        // Serves one connection per reply, in order, and ends after the last one. The thread walks
        // the replies in place, so they must be filled in before start() and left alone
        // afterwards.
        thread = std::thread([this] {
            for (std::string const &reply : replies) {
                int c = accept(fd, nullptr, nullptr);
                if (c < 0) {
                    return;
                }
                std::string request;
                char buf[4096];
                size_t body_at = std::string::npos;
                size_t length = 0;
                while (true) {
                    ssize_t n = read(c, buf, sizeof(buf));
                    if (n <= 0) {
                        break;
                    }
                    request.append(buf, static_cast<size_t>(n));
                    // The whole request is searched again after each read, because the blank line
                    // that ends the headers may be split between two reads. Once it is found,
                    // body_at is set and this block is not entered again.
                    if (body_at == std::string::npos && (body_at = request.find("\r\n\r\n")) != std::string::npos) {
                        body_at += 4;
                        size_t cl = request.find("Content-Length: ");
                        // The number starts 16 characters on, the length of the header name with
                        // its colon and space. Without the header the length is 0 and the request
                        // ends with its headers.
                        length = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
                    }
                    // The client keeps the connection open while it waits for the reply, so
                    // reading on after the full body would block. For the body "M n=1\n" this
                    // stops 6 bytes after the headers.
                    if (body_at != std::string::npos && request.size() >= body_at + length) {
                        break;
                    }
                }
                // The body is stored before the reply is written, so a test that sees the count
                // rise may still have to poll until the reply arrives. A connection that closes
                // before its headers end is recorded as an empty body.
                bodies.push_back(body_at == std::string::npos ? "" : request.substr(body_at));
                ssize_t w = write(c, reply.data(), reply.size());
                (void)w;
                // Closing marks the end of replies that carry no Content-Length, such as the
                // garbage one.
                close(c);
            }
            done = true;
        });
    }
    // Shutting down the listening socket wakes a thread that is still blocked in accept, so the
    // join can finish even when fewer requests came than replies were scripted.
    ~scripted_server()
    {
        shutdown(fd, SHUT_RDWR);
        close(fd);
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// The record has no time, so the line is just "M n=1" for n = 1, with no timestamp to vary between
// runs.
void print_point(data_output *out, int n)
{
    data_record *rec = data_make("model", "", VT_STRING, "M", "n", "", VT_INT, n, nullptr);
    data_output_print(out, rec);
    data_free(rec);
}

// Walks one output through five requests: a 503 and an unreadable reply must keep the batch, a 204
// completes it, and a 400 discards it.
TEST(InfluxOutput, ServerErrorsKeepTheBatchRefusalsDropIt)
{
    scripted_server server;
    server.replies = {
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy",
            "garbage without any status line\r\n\r\n",
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"error\":\"nope\"}\n",
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
    };
    server.start();
    net_mgr *mgr = net_mgr_create();
    std::string spec = "influx://127.0.0.1:" + std::to_string(server.port) + "/write?db=x";
    // Capturing starts before the output is created, because creation already logs the URL that
    // the final comparison expects.
    testing::internal::CaptureStderr();
    data_output *out = data_output_influx_create(mgr, spec.data());
    print_point(out, 1);
    // the first batch meets the 503 and the garbage, and is posted again each time
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        return server.bodies.size() == 2;
    }));
    // Point 2 is printed while point 1 is still undelivered, so the third request must carry both
    // lines, the older first.
    print_point(out, 2);
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        return server.bodies.size() == 3;
    }));
    // Lets the 204 be handled, so that point 3 starts a batch of its own.
    net_mgr_drain(mgr, 5000);
    print_point(out, 3); // refused with 400: not posted again
    ASSERT_TRUE(peers::wait_until([&] {
        net_mgr_poll(mgr);
        return server.bodies.size() == 4;
    }));
    // The 400 has to be handled before point 4 is printed. The fifth body then holds only n=4,
    // which shows that point 3 was dropped.
    net_mgr_drain(mgr, 5000);
    print_point(out, 4);
    net_mgr_drain(mgr, 5000);
    data_output_free(out);
    net_mgr_free(mgr);
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> expected = {"M n=1\n", "M n=1\n", "M n=1\nM n=2\n", "M n=3\n", "M n=4\n"};
    EXPECT_EQ(server.bodies, expected);
    // The successful replies log nothing. The 400 text ends with its own newline and the logger
    // adds another, hence the two at the end.
    EXPECT_EQ(log, "InfluxDB: Publishing data to InfluxDB (http://127.0.0.1:" + std::to_string(server.port)
                    + "/write?db=x)\n"
                      "InfluxDB: InfluxDB replied HTTP code: 503 with message:\nbusy\n"
                      "InfluxDB: InfluxDB error reading the reply: bad version\n"
                      "InfluxDB: InfluxDB replied HTTP code: 400 with message:\n{\"error\":\"nope\"}\n\n");
}

// The three specs lack the query, the host and the path in turn, and each must end the program
// with its own message.
TEST(InfluxOutput, UnusableUrlsAreRefused)
{
    struct {
        const char *spec;
        const char *message;
    } cases[] = {
            {"influx://localhost:8086/write", " No query parameters specified."},
            {"influx:///write?db=x", " No host specified."},
            {"influx://localhost?db=x", " No path component specified."},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.spec);
        // The whole text is compared, including the position 481 at its start, so a change to that
        // number has to be made here too.
        std::string expected = std::string("src/output_influx:481: Invalid URL to InfluxDB specified.") + c.message
                + " Something like \"influx://<host>/write?org=<org>&bucket=<bucket>\" required at least.\n";
        // The statement runs in a child process, so the exit it causes does not end the test
        // program.
        EXPECT_EXIT(
                {
                    net_mgr *mgr = net_mgr_create();
                    std::string spec = c.spec;
                    data_output_influx_create(mgr, spec.data());
                },
                testing::ExitedWithCode(1), exactly(expected));
    }
}

} // namespace
