// The HTTP server against real clients on loopback: every path with its
// status line and headers, the event streams and the WebSocket with its
// history, the goodbye at shutdown, many clients at once, a client that
// stops reading, commands from foreign pages; and the command formats with
// their exact answers, range checks and random input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#define JSMN_STATIC
#define JSMN_STRICT
#include <jsmn.h>

#include "http_server.h"
#include "logger.h"
#include "net_mgr.h"
#include "options.h"
#include "r_api.h"

#include "http_test_clients.h"
#include "net_peers.h"

namespace {

using http_test::raw_client;
using http_test::ws_client;

// Messages that reach the log, as "source: text".
struct log_lines {
    // Guards lines, because messages arrive on the polling thread while the test thread reads
    // them.
    std::mutex m;
    std::vector<std::string> lines;

    // A static function, so that it can be passed as a plain function pointer. The object to fill
    // comes back through ctx, which the fixtures set to their own log member.
    static void handler(log_level, const char *src, const char *msg, void *ctx)
    {
        auto *self = static_cast<log_lines *>(ctx);
        std::lock_guard<std::mutex> g(self->m);
        self->lines.push_back(std::string(src) + ": " + msg);
    }
    // Hands out a copy made under the lock, so a test can walk through it while further messages
    // are still coming in.
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
};

// A strict check that a text is exactly one JSON object.
bool is_json_object(std::string const &text)
{
    jsmn_parser p;
    jsmn_init(&p);
    // A first pass without a token array only counts the tokens. Empty text gives 0 and broken
    // JSON a negative code, and neither is an object.
    int n = jsmn_parse(&p, text.data(), text.size(), nullptr, 0);
    if (n <= 0) {
        return false;
    }
    std::vector<jsmntok_t> tokens(static_cast<size_t>(n));
    // The parser keeps its position in the text, so it has to be reset before the second pass.
    jsmn_init(&p);
    // The root object must span the whole text. For "{} {}" the first token ends at 2 while the
    // text has 5 characters, so a second value or trailing text is refused even where the
    // tokenizer accepts it.
    return jsmn_parse(&p, text.data(), text.size(), tokens.data(), static_cast<unsigned>(n)) == n
            && tokens[0].type == JSMN_OBJECT && tokens[0].start == 0 && static_cast<size_t>(tokens[0].end) == text.size();
}

// Frames a body as one HTTP chunk, with the length in lowercase hex. The 13 characters of
// {"result": 0} become "d\r\n", the body, "\r\n".
std::string chunk(std::string const &body)
{
    char size[16];
    snprintf(size, sizeof(size), "%zx\r\n", body.size());
    return size + body + "\r\n";
}

// The complete answer to a command: the header, one chunk, then the chunk of size zero that ends
// the body. The body must not be empty, because chunk("") is itself that end mark.
std::string chunked_answer(std::string const &body)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(body) + "0\r\n\r\n";
}

// Both refusals carry no body and announce the close, so a client that gets one can expect the end
// of the connection right behind it.
const std::string REFUSED_404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string REFUSED_403 = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The caller owns the record. The print() method of the fixture takes it over and frees it.
data_record *sensor_record(int id)
{
    return data_make("model", "", VT_STRING, "Test-Sensor", "id", "", VT_INT, id, nullptr);
}

// The exact text that sensor_record(id) is sent as. Key order and the lack of spaces count, since
// the tests compare whole strings.
std::string sensor_json(int id)
{
    return "{\"model\":\"Test-Sensor\",\"id\":" + std::to_string(id) + "}";
}

// A configuration with a running server, polled by its own thread as the
// processing thread polls it between blocks; the test thread takes the lock
// to print records or look at the configuration.
struct HttpServer : ::testing::Test {
    r_config *cfg = r_create_cfg();
    // Once start() has put it on the configuration's output list it belongs to the configuration,
    // so the fixture does not free it itself.
    data_output *out = nullptr;
    int port = 0;
    // Held by whoever touches the configuration, the output or the network manager while the
    // poller runs. It is not recursive, so print() and meta_json() must not be called with it
    // held.
    std::mutex lock;
    std::atomic<bool> polling{false};
    std::thread poller;
    log_lines log;
    // Set once r_free_cfg has run, so that the destructor does not release the contents a second
    // time.
    bool released = false;

    HttpServer()
    {
        cfg->center_frequency = 433920000;
        cfg->samp_rate = 250000;
        cfg->report_time = REPORT_TIME_OFF;
        r_logger_set_log_handler(log_lines::handler, &log);
    }

    // Kept out of the constructor so that a test can fill in its options first. The port is known
    // only afterwards, so texts that contain it are built after this call. A failed assertion here
    // leaves before the thread exists, and stop_polling() copes with that.
    void start(http_server_options const &options = {})
    {
        port = peers::free_port();
        out = data_output_http_create(get_mgr(cfg), "127.0.0.1", std::to_string(port).c_str(), cfg, options);
        ASSERT_NE(out, nullptr);
        list_push(&cfg->output_list, out);
        // No lock is needed, as the poller does not exist yet. Tests can then expect an empty log
        // unless they cause a message.
        log.lines.clear(); // the start-up announcement
        polling = true;
        poller = std::thread([this] {
            while (polling) {
                {
                    // The inner block gives the lock back before the sleep. With the lock held
                    // while sleeping, the test thread would hardly get a turn.
                    std::lock_guard<std::mutex> g(lock);
                    net_mgr_poll(cfg->mgr);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void stop_polling()
    {
        // May be called twice, by release() and again by the destructor: after the first join the
        // thread is no longer joinable and the second call does nothing.
        polling = false;
        if (poller.joinable()) {
            poller.join();
        }
    }

    // Ends the run as the program does: the outputs are released.
    void release()
    {
        // The poller has to be gone first, because the configuration is taken apart without the
        // lock.
        stop_polling();
        r_free_cfg(cfg);
        released = true;
    }

    // The order matters: the poller ends before its configuration goes, and the log handler stays
    // until the release is over, since it points into this object. The structure itself is freed
    // here in either case, as r_free_cfg is only used for its contents.
    ~HttpServer() override
    {
        stop_polling();
        if (!released) {
            r_free_cfg(cfg);
        }
        free(cfg);
        r_logger_set_log_handler(nullptr, nullptr);
    }

    // Takes ownership of the record. The lock keeps the poller away from the connections while the
    // output writes to them.
    void print(data_record *data)
    {
        std::lock_guard<std::mutex> g(lock);
        data_output_print(out, data);
        data_free(data);
    }

    // Builds the expected settings text from the live configuration instead of a fixed string. The
    // lock is needed because commands from clients change the configuration on the polling thread.
    std::string meta_json()
    {
        std::lock_guard<std::mutex> g(lock);
        std::string json;
        data_record *meta = meta_data(cfg);
        data_print_jsons_string(meta, json);
        data_free(meta);
        return json;
    }

    // A kept connection gives no end of file to stop at, so the caller says how many bytes to wait
    // for.
    std::string request(std::string const &text, size_t expect_size, raw_client &c)
    {
        c.send(text);
        return c.read_bytes(expect_size);
    }
};

// --- paths -----------------------------------------------------------------------------

TEST_F(HttpServer, PathsAnswerWithTheirStatusLinesAndHeaders)
{
    start();
    const std::string options_reply =
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nCache-Control: max-age=0, private, must-revalidate\r\n"
            "Access-Control-Allow-Origin: *\r\nAccess-Control-Expose-Headers:\r\nAccess-Control-Max-Age: 1728000\r\n"
            "Access-Control-Allow-Headers: Authorization,Content-Type,Accept,Origin,User-Agent,DNT,Cache-Control,"
            "X-Mx-ReqToken,Keep-Alive,X-Requested-With,If-Modified-Since,X-CSRF-Token\r\n"
            "Access-Control-Allow-Methods: GET,POST,PUT,PATCH,DELETE,OPTIONS\r\n\r\n";
    const std::string rpc_body = R"({"jsonrpc":"2.0","method":"get_center_frequency","id":7})";
    // Each row runs on a fresh connection, and closes says whether the server ends it after the
    // reply. The request announcing 70000 bytes sends none of them, so the refusal must come from
    // the header alone. The chunked one has no total to announce and is refused by what arrives,
    // 0x11000 or 69632 bytes.
    struct row {
        const char *name;
        std::string request;
        std::string reply;
        bool closes;
    } const rows[] = {
            {"options", "OPTIONS /anything HTTP/1.1\r\nHost: h\r\n\r\n", options_reply, false},
            {"unknown path", "GET /nope HTTP/1.1\r\nHost: h\r\n\r\n", REFUSED_404, true},
            {"api", "GET /api HTTP/1.1\r\nHost: h\r\n\r\n", REFUSED_404, true},
            {"ui without an address", "GET /ui HTTP/1.1\r\nHost: h\r\n\r\n", REFUSED_404, true},
            {"query command", "GET /cmd?cmd=get_sample_rate HTTP/1.1\r\nHost: h\r\n\r\n",
                    chunked_answer("{\"result\": 250000}"), false},
            {"form command", "POST /cmd HTTP/1.1\r\nHost: h\r\nContent-Length: 16\r\n\r\ncmd=get_raw_mode",
                    chunked_answer("{\"result\": 0}"), false},
            {"json-rpc", "POST /jsonrpc HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(rpc_body.size())
                            + "\r\n\r\n" + rpc_body,
                    chunked_answer(R"({"jsonrpc": "2.0", "result": 433920000, "id": 7})"), false},
            {"http 1.0 closes", "GET /cmd?cmd=get_verbosity HTTP/1.0\r\n\r\n", chunked_answer("{\"result\": 4}"), true},
            {"malformed", "BAD\r\n\r\n", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                    true},
            {"header too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
                    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                    true},
            {"body too large", "POST /jsonrpc HTTP/1.1\r\nHost: h\r\nContent-Length: 70000\r\n\r\n",
                    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
            {"chunked body too large",
                    "POST /jsonrpc HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n11000\r\n"
                            + std::string(0x11000, '{') + "\r\n0\r\n\r\n",
                    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.name);
        raw_client c(port);
        EXPECT_EQ(request(r.request, r.reply.size(), c), r.reply);
        if (r.closes) {
            // Nothing may follow the reply, and eof tells a real close from a read that merely ran
            // out of time.
            EXPECT_EQ(c.read_all(), "");
            EXPECT_TRUE(c.eof);
        }
        else {
            // the connection stays for the next request
            EXPECT_EQ(request("GET /cmd?cmd=get_conversion_mode HTTP/1.1\r\nHost: h\r\n\r\n", 64, c),
                    chunked_answer("{\"result\": 0}"));
        }
    }
    // Refused and malformed requests leave no trace in the log, so a client cannot fill it with
    // bad input.
    EXPECT_EQ(log.get(), std::vector<std::string>{});
}

TEST_F(HttpServer, StartPageIsTheBuiltInInterface)
{
    start();
    std::string page(http_ui_page);
    // The length comes from the page itself, so editing the page needs no change here, while a
    // change to the security headers does.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"
            "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
            "X-Frame-Options: DENY\r\nContent-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
            "style-src 'unsafe-inline'; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'\r\n\r\n";
    raw_client c(port);
    EXPECT_EQ(request("GET / HTTP/1.1\r\nHost: h\r\n\r\n", head.size() + page.size(), c), head + page);
    // HEAD repeats the header with the length of the page but sends no body. It runs on the same
    // connection, so stray page bytes would show up in front of it.
    EXPECT_EQ(request("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n", head.size(), c), head);
    // everything it needs is in it: no address of any other site, no file to fetch
    EXPECT_EQ(page.find("://"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    // values are set as text, never parsed as markup
    EXPECT_EQ(page.find("innerHTML"), std::string::npos);
}

TEST_F(HttpServer, UiRedirectNamesTheHostTheBrowserUsed)
{
    http_server_options options;
    // The configured address ends in a slash and the redirect appends "#" and the host, port
    // included. The page that opens can tell from this fragment which server to talk to.
    options.ui_url = "https://ui.example/wopa/";
    start(options);
    raw_client c(port);
    std::string host = "127.0.0.1:" + std::to_string(port);
    std::string reply = "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://ui.example/wopa/#" + host
            + "\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(request("GET /ui HTTP/1.1\r\nHost: " + host + "\r\n\r\n", reply.size(), c), reply);
    // a Host header that is no host goes nowhere near the header of the answer
    raw_client bad(port);
    // Waits for 100 bytes although the refusal has 66, so that anything sent behind it would show
    // up in the comparison.
    EXPECT_EQ(request("GET /ui HTTP/1.1\r\nHost: a\"b<c>\r\n\r\n", 100, bad),
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(HttpServer, IdleConnectionsAreClosed)
{
    http_server_options options;
    options.idle_timeout_s = 1;
    start(options);
    raw_client silent(port);
    raw_client partial(port);
    // The blank line that ends the header is missing, so this request never becomes complete. A
    // client that has begun to send must run into the idle limit just like the silent one.
    partial.send("GET /cmd?cmd=get_gain HTTP/1.1\r\nHost: h\r\n");
    // An idle connection ends without any answer, not even an error status.
    EXPECT_EQ(silent.read_all(10), "");
    EXPECT_TRUE(silent.eof);
    EXPECT_EQ(partial.read_all(10), "");
    EXPECT_TRUE(partial.eof);
}

// --- live clients ------------------------------------------------------------------------

TEST_F(HttpServer, StreamsCarryEveryRecordAndKeepIdleClientsAlive)
{
    http_server_options options;
    // One second keeps the wait at the end short, but it also means that a blank line may slip in
    // before the first record, which after_blanks below allows for.
    options.keepalive_s = 1;
    start(options);
    raw_client events(port);
    raw_client plain(port);
    // /events sends a chunked body, while /stream sends bare bytes with neither a length nor
    // chunks and ends with the connection.
    const std::string events_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string plain_head = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_EQ(request("GET /events HTTP/1.1\r\nHost: h\r\n\r\n", events_head.size(), events), events_head);
    EXPECT_EQ(request("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n", plain_head.size(), plain), plain_head);
    print(sensor_record(1));
    print(sensor_record(2));
    // A record and its line end travel as two chunks: the 30 characters of the first record give
    // "1e\r\n", the text, "\r\n", and then "2\r\n\r\n\r\n" follows.
    std::string expect_events = chunk(sensor_json(1)) + chunk("\r\n") + chunk(sensor_json(2)) + chunk("\r\n");
    std::string expect_plain = sensor_json(1) + "\r\n" + sensor_json(2) + "\r\n";
    // a machine slow enough may have sent a blank line before the records
    auto after_blanks = [](std::string text, std::string const &blank) {
        // Only blanks at the very start are taken away. One between the records stays in the text
        // and makes the comparison fail.
        while (text.starts_with(blank)) {
            text.erase(0, blank.size());
        }
        return text;
    };
    // The condition strips the blanks before it measures. Otherwise each early blank, 7 bytes on
    // this stream, would count as record data and end the wait too soon.
    EXPECT_EQ(after_blanks(events.read_until([&](std::string const &got) {
        return after_blanks(got, chunk("\r\n")).size() >= expect_events.size();
    }), chunk("\r\n")), expect_events);
    EXPECT_EQ(after_blanks(plain.read_until([&](std::string const &got) {
        return after_blanks(got, "\r\n").size() >= expect_plain.size();
    }), "\r\n"), expect_plain);
    // then nothing for a while: a blank line
    EXPECT_EQ(events.read_bytes(7, 5), chunk("\r\n"));
    EXPECT_EQ(plain.read_bytes(2, 5), "\r\n");
}

TEST_F(HttpServer, NewWebSocketClientGetsTheSettingsThenTheHistory)
{
    start();
    // Printed while nobody is connected, so whatever the client gets of these can only come from
    // the history.
    for (int i = 1; i <= 150; ++i) {
        print(sensor_record(i));
    }
    std::string meta = meta_json();
    ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    // the settings live, then the newest 99 messages, the settings last
    std::vector<std::string> expected = {meta};
    // Records 53 to 150 are 98 messages and the settings behind them make 99. With the live
    // settings in front, the client reads 100 frames in all.
    for (int i = 53; i <= 150; ++i) {
        expected.push_back(sensor_json(i));
    }
    expected.push_back(meta);
    std::vector<std::string> got;
    for (size_t i = 0; i < expected.size(); ++i) {
        // A missing frame is stored as a placeholder, so a failure shows the whole sequence
        // instead of stopping at the first gap.
        got.push_back(ws.read().value_or("(nothing)"));
    }
    EXPECT_EQ(got, expected);

    print(sensor_record(151));
    // A new record must follow directly after the history, with nothing repeated or left over in
    // between.
    EXPECT_EQ(ws.read(), sensor_json(151));

    ASSERT_TRUE(ws.write(R"({"cmd":"report_meta","arg":"utc","val":1})"));
    // The answer is read before the configuration is looked at, since it proves that the polling
    // thread has carried out the command.
    EXPECT_EQ(ws.read(), "{\"result\": \"Ok\"}");
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(cfg->report_time_utc, 1);
    }
    ASSERT_TRUE(ws.write("[1]"));
    // An array is valid JSON but no command. The client gets only the general error, the reason
    // goes to the log, and the connection stays open.
    EXPECT_EQ(ws.read(), "{\"error\":\"Invalid command\"}");
    EXPECT_EQ(log.get(), std::vector<std::string>{"src/http_server:395: Object expected"});
}

TEST_F(HttpServer, RecordsGoOutWholeAndWebSocketFramesStayUtf8)
{
    start();
    ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    std::string meta = meta_json();
    // With no records printed the history holds just the settings, so they come twice: once live
    // and once as the end of the history. Both must be read before the records are compared.
    ASSERT_EQ(ws.read(), meta);
    ASSERT_EQ(ws.read(), meta);
    raw_client plain(port);
    plain.send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
    // Waiting for the 19 bytes of the header makes sure that the stream is set up before the first
    // record is printed. A record printed earlier would not reach it.
    ASSERT_EQ(plain.read_bytes(19), "HTTP/1.1 200 OK\r\n\r\n");

    // Long enough that a fixed line buffer or a record split over several messages would show up
    // as cut text in the comparisons below.
    std::string long_text(5000, 'x');
    print(data_make("model", "", VT_STRING, "Long", "text", "", VT_STRING, long_text.c_str(), nullptr));
    std::string huge_text(30000, 'y');
    print(data_make("msg", "", VT_STRING, huge_text.c_str(), nullptr));
    // 0xff can never occur in UTF-8, while 0xc3 0xa9 is a valid pair, so one string tests both
    // replacing and leaving alone.
    print(data_make("model", "", VT_STRING, "Bytes", "name", "", VT_STRING, "a\xff\xc3\xa9", nullptr));

    std::string first = "{\"model\":\"Long\",\"text\":\"" + long_text + "\"}";
    std::string second = "{\"msg\":\"" + huge_text + "\"}";
    EXPECT_EQ(ws.read(), first);
    EXPECT_EQ(ws.read(), second);
    // a byte that is no UTF-8 would make the browser drop the connection
    EXPECT_EQ(ws.read(), "{\"model\":\"Bytes\",\"name\":\"a\xef\xbf\xbd\xc3\xa9\"}");
    // The plain stream passes the bytes on as they are. Only the WebSocket, whose text frames must
    // be UTF-8, gets the three-byte replacement character for 0xff.
    std::string raw = first + "\r\n" + second + "\r\n" + "{\"model\":\"Bytes\",\"name\":\"a\xff\xc3\xa9\"}\r\n";
    EXPECT_EQ(plain.read_bytes(raw.size()), raw);
}

TEST_F(HttpServer, ShutdownSaysGoodbyeToEveryClient)
{
    start();
    ws_client ws;
    ASSERT_TRUE(ws.connect(port));
    std::string meta = meta_json();
    ASSERT_EQ(ws.read(), meta);
    ASSERT_EQ(ws.read(), meta);
    raw_client events(port);
    raw_client plain(port);
    // Connects but sends no request, to see what happens at shutdown to a connection that has not
    // become a stream.
    raw_client idle(port);
    events.send("GET /events HTTP/1.1\r\nHost: h\r\n\r\n");
    plain.send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(events.read_bytes(47), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    ASSERT_EQ(plain.read_bytes(19), "HTTP/1.1 200 OK\r\n\r\n");

    // The clients read in threads of their own, started before release(), so that they take in the
    // goodbye while this thread is busy ending the server. The loop runs until the connection
    // gives no further message.
    auto ws_rest = std::async(std::launch::async, [&ws] {
        std::vector<std::string> got;
        while (auto m = ws.read(10)) {
            got.push_back(*m);
        }
        return got;
    });
    auto events_rest = std::async(std::launch::async, [&events] { return events.read_all(); });
    auto plain_rest = std::async(std::launch::async, [&plain] { return plain.read_all(); });
    release();

    EXPECT_EQ(ws_rest.get(), std::vector<std::string>{"{\"shutdown\":\"goodbye\"}"});
    EXPECT_EQ(ws.close_code(), 1001); // going away
    // The chunked stream is finished properly: the goodbye, its line end and the chunk of size
    // zero, then the close. The plain stream has no end mark, so there the close itself is the
    // end.
    EXPECT_EQ(events_rest.get(), chunk("{\"shutdown\":\"goodbye\"}") + chunk("\r\n") + "0\r\n\r\n");
    EXPECT_TRUE(events.eof);
    EXPECT_EQ(plain_rest.get(), "{\"shutdown\":\"goodbye\"}\r\n");
    EXPECT_TRUE(plain.eof);
    // A client that asked for nothing gets no goodbye, just the close.
    EXPECT_EQ(idle.read_all(), "");
    EXPECT_TRUE(idle.eof);
}

TEST_F(HttpServer, FiftyWebSocketAndFiftyStreamClientsReceiveEveryRecord)
{
    start();
    constexpr int CLIENTS = 50;
    constexpr int RECORDS = 200;
    std::atomic<int> ready{0};
    // Filled in pairs, so an even index is a WebSocket client and an odd one a stream client. The
    // labels in the final loop rely on this order.
    std::vector<std::future<std::vector<std::string>>> results;
    for (int i = 0; i < CLIENTS; ++i) {
        results.push_back(std::async(std::launch::async, [this, &ready] {
            std::vector<std::string> records;
            ws_client ws;
            if (!ws.connect(port)) {
                // Returning before ready is raised makes the wait for all clients fail, so a
                // refused connection does not go unnoticed.
                return records;
            }
            ++ready;
            while (records.size() < RECORDS) {
                auto m = ws.read(30);
                if (!m) {
                    break;
                }
                // The settings sent on connecting have no "model" key, so this keeps just the
                // records.
                if (m->find("\"model\"") != std::string::npos) {
                    records.push_back(*m);
                }
            }
            return records;
        }));
        results.push_back(std::async(std::launch::async, [this, &ready] {
            std::vector<std::string> records;
            raw_client c(port);
            c.send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
            // Ready is raised only after the header has come, since from then on the client takes
            // part in the stream. Raised any earlier, it might miss the first records.
            std::string text = c.read_bytes(19);
            ++ready;
            auto count = [](std::string const &t) {
                size_t n = 0;
                // Steps one character past each hit, so that the same key is not counted twice.
                for (size_t p = 0; (p = t.find("\"model\"", p)) != std::string::npos; ++p) {
                    ++n;
                }
                return n;
            };
            text += c.read_until([&count](std::string const &got) { return count(got) >= RECORDS; }, 30);
            // Removes the header but keeps any bytes that came along with it.
            text.erase(0, 19);
            for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
                std::string line = text.substr(pos, end - pos);
                // Skips the blank lines that keep an idle stream alive.
                if (line.find("\"model\"") != std::string::npos) {
                    records.push_back(line);
                }
            }
            return records;
        }));
    }
    // Both kinds of client count, 100 in all. If this fails the test returns, but the futures from
    // std::async still wait for their threads when they are destroyed.
    ASSERT_TRUE(peers::wait_until([&ready] { return ready == 2 * CLIENTS; }, 30));
    // the history of the new clients' settings settles before the records start
    ASSERT_TRUE(peers::wait_until([this] {
        std::lock_guard<std::mutex> g(lock);
        // Looked at under the lock, as the poller is sending from these queues at the same time.
        return http_server_queued_bytes(out) == 0;
    }));
    std::vector<std::string> expected;
    for (int i = 1; i <= RECORDS; ++i) {
        print(sensor_record(i));
        expected.push_back(sensor_json(i));
    }
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE((i % 2 ? "stream client " : "WebSocket client ") + std::to_string(i / 2));
        // get() waits for the client to finish. Comparing whole lists means that a lost, doubled
        // or swapped record fails as well as a wrong one.
        EXPECT_EQ(results[i].get(), expected);
    }
}

TEST_F(HttpServer, AClientThatStopsReadingIsDroppedOnceItsQueueIsFull)
{
    start();
    // the stalled client reads nothing after the upgrade; its kernel
    // buffers fill, then its queue
    ws_client stalled;
    ASSERT_TRUE(stalled.connect(port));
    std::atomic<size_t> received{0};
    // Starts at the largest value, so the reader goes on until the number of records is known.
    // Both counters are atomic because two threads share them.
    std::atomic<size_t> target{SIZE_MAX}; // known once the records end
    // Makes each record a little over 2000 bytes, so somewhat more than 500 of them exceed the
    // limit of 1048576 bytes once the kernel takes no more.
    std::string text(2000, 'z');
    ws_client reader;
    ASSERT_TRUE(reader.connect(port));
    auto reading = std::async(std::launch::async, [&reader, &received, &target] {
        while (received < target) {
            auto m = reader.read(30);
            if (!m) {
                break;
            }
            if (m->find("\"model\"") != std::string::npos) {
                ++received;
            }
        }
    });
    auto dropped = [this] {
        std::vector<std::string> drops;
        // Works on a copy of the log, so it can be called while messages still arrive.
        for (std::string const &line : log.get()) {
            if (line.find("Dropped client") != std::string::npos) {
                drops.push_back(line);
            }
        }
        return drops;
    };
    // records until the drop, however much the kernel buffers, then as many again
    size_t most_queued = 0;
    size_t printed = 0;
    // An upper bound that also stands for "no drop seen yet". When the drop is noticed at, say,
    // 4000 records, the limit becomes 8000. If it never comes, the loop still ends and the count
    // of drops fails below.
    size_t limit = 200000;
    while (printed < limit) {
        // Held for the whole round, so that printing, polling and measuring form one step. print()
        // would take the same lock again and hang, so the output is called directly.
        std::lock_guard<std::mutex> g(lock);
        data_record *rec = data_make("model", "", VT_STRING, "Big", "text", "", VT_STRING, text.c_str(), nullptr);
        if (printed + 1 == limit) {
            target = limit; // before the last record, so that the reader stops at it
        }
        data_output_print(out, rec);
        data_free(rec);
        ++printed;
        // Polled here as well, because this loop takes the lock again at once and leaves the
        // poller few chances to send.
        net_mgr_poll(cfg->mgr);
        // The sum over both clients, taken after sending, so the peak shows what really stayed
        // waiting.
        most_queued = std::max(most_queued, http_server_queued_bytes(out));
        // Looking for the drop copies the log, so it is done only every 100 records and no more
        // once the limit has been changed.
        if (limit == 200000 && printed % 100 == 0 && !dropped().empty()) {
            limit = 2 * printed;
        }
    }
    reading.wait();
    // The healthy client must receive every record, those before and those after the drop, however
    // far the other one lags behind.
    EXPECT_EQ(received, printed);
    // two clients, neither ever held more than its limit
    EXPECT_LE(most_queued, 2u * 1024 * 1024);
    std::vector<std::string> drops = dropped();
    ASSERT_EQ(drops.size(), 1u);
    // The first 36 characters end inside the address. The rest of it up to the next colon is not
    // compared, and the reason is looked for separately.
    EXPECT_EQ(drops[0].substr(0, 36), "HTTP server: Dropped client 127.0.0.");
    EXPECT_NE(drops[0].find(": more than 1048576 bytes waiting to be sent"), std::string::npos);
    // the stalled client finds its connection ended behind what it had
    size_t stalled_got = 0;
    while (stalled.read(10)) {
        ++stalled_got;
    }
    // It still gets what had already left for it, but fewer messages than were printed, even with
    // the settings frames counted.
    EXPECT_LT(stalled_got, printed);
}

TEST_F(HttpServer, CommandsFromForeignPagesAreRefused)
{
    http_server_options options;
    // The path plays no part when origins are compared, since a browser sends just the scheme,
    // host and port. The entry in origins ends in a slash for the same reason: it must match an
    // Origin header without one.
    options.ui_url = "https://ui.example/wopa/";
    options.origins = {"http://sdr.example:8433/"};
    start(options);
    std::string self = "127.0.0.1:" + std::to_string(port);
    // The rows without an Origin header stand for tools that are no browser, and for requests that
    // the browser itself marks as same-origin or as started by the user. The name in capitals
    // shows that hosts are compared without regard to case.
    struct row {
        std::string headers;
        bool allowed;
    } const rows[] = {
            {"Host: " + self + "\r\nOrigin: http://" + self + "\r\n", true},
            {"Host: localhost:" + std::to_string(port) + "\r\nOrigin: http://localhost:" + std::to_string(port) + "\r\n", true},
            {"Host: " + self + "\r\nOrigin: https://ui.example\r\n", true},
            {"Host: sdr.example:8433\r\nOrigin: http://SDR.example:8433\r\n", true},
            {"Host: " + self + "\r\n", true},
            {"Host: " + self + "\r\nSec-Fetch-Site: same-origin\r\n", true},
            {"Host: " + self + "\r\nSec-Fetch-Site: none\r\n", true},
            {"Host: " + self + "\r\nOrigin: https://evil.example\r\n", false},
            {"Host: " + self + "\r\nOrigin: null\r\n", false},
            // a site whose name was made to point here is still another site
            {"Host: evil.example:" + std::to_string(port) + "\r\nOrigin: http://evil.example:" + std::to_string(port) + "\r\n", false},
            // a link or an image on another site's page
            {"Host: " + self + "\r\nSec-Fetch-Site: cross-site\r\n", false},
            {"Host: " + self + "\r\nSec-Fetch-Site: same-site\r\n", false},
    };
    // Each set of headers is tried with a link-like GET and with a POST, on separate connections
    // because a refusal closes its connection. Both carry a command that changes a setting.
    for (row const &r : rows) {
        SCOPED_TRACE(r.headers);
        std::string answer = chunked_answer("{\"result\": \"Ok\"}");
        {
            raw_client c(port);
            c.send("GET /cmd?cmd=verbosity&val=3 HTTP/1.1\r\n" + r.headers + "\r\n");
            EXPECT_EQ(c.read_bytes(r.allowed ? answer.size() : REFUSED_403.size()), r.allowed ? answer : REFUSED_403);
        }
        {
            std::string body = R"({"method":"verbosity","params":[4]})";
            raw_client c(port);
            c.send("POST /jsonrpc HTTP/1.1\r\n" + r.headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                    + body);
            std::string rpc = chunked_answer(R"({"jsonrpc": "2.0", "result": "Ok", "id": null})");
            EXPECT_EQ(c.read_bytes(r.allowed ? rpc.size() : REFUSED_403.size()), r.allowed ? rpc : REFUSED_403);
        }
    }
    raw_client foreign(port);
    // Browsers do not apply their same-origin rule to WebSockets, so the server has to look at
    // Origin itself. The refusal comes as a plain 403 in place of the upgrade.
    foreign.send("GET /ws HTTP/1.1\r\nHost: " + self + "\r\nOrigin: https://evil.example\r\nConnection: Upgrade\r\n"
                 "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(foreign.read_all(), REFUSED_403);
    // The server's own page and the configured interface must both get through, or the check would
    // lock out the pages it is meant for.
    ws_client own;
    EXPECT_TRUE(own.connect(port, "http://" + self));
    ws_client interface;
    EXPECT_TRUE(interface.connect(port, "https://ui.example"));
}

// --- the command formats --------------------------------------------------------------------

struct HttpCommands : ::testing::Test {
    // There is no server and no second thread here: the tests call the command functions directly,
    // so neither the configuration nor the log needs a lock.
    r_config *cfg = r_create_cfg();
    log_lines log;

    HttpCommands()
    {
        cfg->center_frequency = 433920000;
        cfg->samp_rate = 250000;
        // The counts say how many entries of the two lists are in use, so each is set together
        // with its first entry.
        cfg->frequencies = 1;
        cfg->freq_list[0] = 433920000;
        cfg->hop_times = 1;
        cfg->hop_intervals[0] = 600;
        r_logger_set_log_handler(log_lines::handler, &log);
    }
    ~HttpCommands() override
    {
        r_free_cfg(cfg);
        free(cfg);
        // Taken away last, because it points to the log of this object, which goes right after.
        r_logger_set_log_handler(nullptr, nullptr);
    }
};

TEST_F(HttpCommands, JsonRpcAnswers)
{
    // The answer when no command can be made out of the text. It differs from a JSON-RPC error,
    // which also carries the version and the id.
    const std::string invalid = "{\"error\":\"Invalid command\"}";
    // A row without logs expects silence. A missing id is answered with null, an escaped
    // underscore in the method name is decoded before the lookup, and an unknown key with a nested
    // value is skipped and reported while the command still runs. In the logs, -3 is the
    // tokenizer's code for text that ends too early and -1 the one for too many tokens.
    struct row {
        std::string body;
        std::string answer;
        std::vector<std::string> logs;
    } const rows[] = {
            {R"({"jsonrpc":"2.0","method":"get_center_frequency","id":7})",
                    R"({"jsonrpc": "2.0", "result": 433920000, "id": 7})"},
            {R"({"jsonrpc":"2.0","method":"get_sample_rate","id":"a"})", R"({"jsonrpc": "2.0", "result": 250000, "id": "a"})"},
            {R"({"method":"get_ppm_error"})", R"({"jsonrpc": "2.0", "result": 0, "id": null})"},
            {R"({"method":"get_hop_interval","id":true})", R"({"jsonrpc": "2.0", "result": 600, "id": true})"},
            // an id that is no JSON value goes back as a string, a raw control character escaped
            {R"({"method":"get_gain","id":0x1F})", R"({"jsonrpc": "2.0", "result": null, "id": "0x1F"})"},
            {"{\"method\":\"get_gain\",\"id\":\"a\x01\"}", R"({"jsonrpc": "2.0", "result": null, "id": "a\u0001"})"},
            {R"({"method":"get\u005fdev_query","id":1})", R"({"jsonrpc": "2.0", "result": null, "id": 1})"},
            {R"({"method":"nope","id":1})", R"({"jsonrpc": "2.0", "error": {"code": -1, "message": "Unknown method"}, "id": 1})"},
            {R"({"method":"","id":1})", R"({"jsonrpc": "2.0", "error": {"code": -1, "message": "Method invalid"}, "id": 1})"},
            {R"({"method":"device"})", R"({"jsonrpc": "2.0", "error": {"code": -1, "message": "Missing arg"}, "id": null})"},
            {R"({"method":"device","params":["0"]})",
                    R"({"jsonrpc": "2.0", "error": {"code": -1, "message": "Not implemented"}, "id": null})"},
            {R"({"method":"protocol","params":[5]})", R"({"jsonrpc": "2.0", "result": "Ok", "id": null})"},
            {R"({"method":"get_grab_mode","extra":{"a":[1,2]},"id":3})", R"({"jsonrpc": "2.0", "result": 0, "id": 3})",
                    {"src/http_server:500: Unexpected key: extra"}},
            {"not json", invalid, {"src/http_server:453: Object expected"}},
            {"[1,2]", invalid, {"src/http_server:453: Object expected"}},
            {"", invalid, {"src/http_server:453: Object expected"}},
            {R"({"method":"get_gain")", invalid, {"src/http_server:447: Failed to parse JSON: -3"}},
            {"{}", invalid},
            // the tokenizer takes 16 tokens: this needs 17
            {R"({"method":"get_gain","params":[1,2,3,4,5,6,7,8,9,10,11,12]})", invalid,
                    {"src/http_server:447: Failed to parse JSON: -1"}},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.body);
        // Each row is compared with its own messages only.
        log.lines.clear();
        // The last argument says whether the caller may change settings. The refusals with false
        // have a test of their own below.
        EXPECT_EQ(http_rpc_jsonrpc(cfg, r.body, true), r.answer);
        EXPECT_EQ(log.get(), r.logs);
    }
}

TEST_F(HttpCommands, JsonRpcRetunesAndTextValuesComeBackEscaped)
{
    EXPECT_EQ(http_rpc_jsonrpc(cfg, R"({"jsonrpc":"2.0","method":"center_frequency","params":[868300000],"id":2})", true),
            R"({"jsonrpc": "2.0", "result": "Ok", "id": 2})");
    // without a receiver only the frequency list follows; a receiver reports the change
    EXPECT_EQ(cfg->freq_list[0], 868300000u);
    EXPECT_EQ(cfg->frequencies, 1);
    // The backslashes in this raw literal belong to the JSON: the 8 characters a\"b\\\n stand for
    // 5, namely a, a quote, b, a backslash and a line feed. The setting must hold the 5, and the
    // answers must escape them back to the same 8.
    EXPECT_EQ(http_rpc_jsonrpc(cfg, R"({"method":"gain","params":["a\"b\\\n"]})", true),
            R"({"jsonrpc": "2.0", "result": "Ok", "id": null})");
    EXPECT_STREQ(cfg->gain_str, "a\"b\\\n");
    EXPECT_EQ(http_rpc_jsonrpc(cfg, R"({"method":"get_gain"})", true),
            R"({"jsonrpc": "2.0", "result": "a\"b\\\n", "id": null})");
    // The form commands build their answer by another route, so the escaping is checked there too.
    EXPECT_EQ(http_rpc_cmd(cfg, "cmd=get_gain", true), R"({"result": "a\"b\\\n"})");
}

TEST_F(HttpCommands, FormCommands)
{
    // The rows share one configuration and run in order: get_gain gives an empty string because
    // the row before has set one. Names and arguments match in either case, "%2E" and "+" are
    // decoded, and the number in brackets is what was read from val, 0 when that is empty. The
    // control byte is printed as \x1b, so a request cannot send escape sequences to the terminal.
    struct row {
        const char *vars;
        const char *answer;
        const char *printed;
    } const rows[] = {
            // an empty gain is automatic gain
            {"cmd=gain&arg=", R"({"result": "Ok"})", "POST Got gain, arg , val  (0)\n"},
            {"cmd=get_gain", R"({"result": ""})", "POST Got get_gain, arg , val  (0)\n"},
            {"CMD=get_sample_rate&x=1", R"({"result": 250000})", "POST Got get_sample_rate, arg , val  (0)\n"},
            {"cmd=report_meta&arg=LEVEL&val=1", R"({"result": "Ok"})", "POST Got report_meta, arg LEVEL, val 1 (1)\n"},
            {"cmd=gain&arg=28%2E7+dB", R"({"result": "Ok"})", "POST Got gain, arg 28.7 dB, val  (0)\n"},
            {"cmd=get_verbose_bits&arg=%1b[2J", R"({"result": 0})", "POST Got get_verbose_bits, arg \\x1b[2J, val  (0)\n"},
            {"arg=x", R"({"error": {"code": -1, "message": "Method invalid"}})", "POST Got , arg x, val  (0)\n"},
            {"cmd=center_frequency&val=868.3M", R"({"result": "Ok"})", "POST Got center_frequency, arg , val 868.3M (868)\n"},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.vars);
        // Captured anew for each row. The capture has to be fetched before the next one can start.
        testing::internal::CaptureStderr();
        EXPECT_EQ(http_rpc_cmd(cfg, r.vars, true), r.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.printed);
    }
    // Left by the last gain row, which replaced the empty value of the first.
    EXPECT_STREQ(cfg->gain_str, "28.7 dB");
    EXPECT_EQ(cfg->report_meta, 1);
    EXPECT_EQ(cfg->freq_list[0], 868u); // strtol reads the digits before the point, as the interface says
}

TEST_F(HttpCommands, WebSocketCommands)
{
    // Order matters here as well: verbosity takes its number from the string "5", and the next row
    // reads it back. Keys must match in full, so "args" and "va" are reported and ignored rather
    // than taken for arg and val. A gain that was never set is null, not an empty string.
    struct row {
        std::string frame;
        std::string answer;
        std::vector<std::string> logs;
    } const rows[] = {
            {R"({"cmd":"report_meta","arg":"utc","val":1})", R"({"result": "Ok"})"},
            {R"({"cmd":"report_meta","arg":"time"})", R"({"result": "Ok"})"},
            {R"({"cmd":"verbosity","val":"5"})", R"({"result": "Ok"})"},
            {R"({"cmd":"get_verbosity"})", R"({"result": 5})"},
            {R"({"cmd":"get_dev_info"})", R"({"result": null})"},
            {R"({"cmd":"report_meta"})", R"({"error": {"code": -1, "message": "Missing arg"}})"},
            {R"({"cmd":"gain"})", R"({"error": {"code": -1, "message": "Missing arg"}})"},
            {R"({"cmd":"get_gain","args":[1,2],"va":0})", R"({"result": null})",
                    {"src/http_server:418: Unexpected key: args", "src/http_server:418: Unexpected key: va"}},
            {R"({"arg":"x"})", R"({"error":"Invalid command"})"},
            {"{\"cmd\":", R"({"error":"Invalid command"})", {"src/http_server:389: Failed to parse JSON: -3"}},
            {"17", R"({"error":"Invalid command"})", {"src/http_server:395: Object expected"}},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.frame);
        log.lines.clear();
        EXPECT_EQ(http_rpc_ws(cfg, r.frame, true), r.answer);
        EXPECT_EQ(log.get(), r.logs);
    }
    EXPECT_EQ(cfg->report_time_utc, 1);
    EXPECT_EQ(cfg->report_time, REPORT_TIME_DATE);
    // a JSON result is the frame itself
    std::string meta;
    data_record *m = meta_data(cfg);
    data_print_jsons_string(m, meta);
    data_free(m);
    // Here the settings are not wrapped in a "result" member, so a client sees the same text as in
    // the settings frames sent on connecting.
    EXPECT_EQ(http_rpc_ws(cfg, R"({"cmd":"get_meta"})", true), meta);
    std::string stats = http_rpc_ws(cfg, R"({"cmd":"get_stats"})", true);
    EXPECT_TRUE(is_json_object(stats)) << stats;
    // The figures may vary, so only the first 11 characters and the form of the whole are checked.
    EXPECT_EQ(stats.substr(0, 11), "{\"enabled\":");
}

TEST_F(HttpCommands, MetaDataListsTheSettingsInOrder)
{
    // The count has to grow along with the list, because only that many entries are printed. The
    // same goes for hop_times and its intervals.
    cfg->frequencies = 2;
    cfg->freq_list[1] = 868300000;
    cfg->hop_times = 2;
    cfg->hop_intervals[1] = 30;
    cfg->duration = 3600;
    cfg->report_meta = 1;
    std::string json;
    data_record *m = meta_data(cfg);
    data_print_jsons_string(m, json);
    data_free(m);
    // Compared as one string, so the order of the keys is part of what clients can rely on, and
    // settings that are 0 are listed too.
    EXPECT_EQ(json,
            "{\"frequencies\":[433920000,868300000],\"hop_times\":[600,30],\"center_frequency\":433920000,"
            "\"duration\":3600,\"samp_rate\":250000,\"conversion_mode\":0,\"fsk_pulse_detect_mode\":2,"
            "\"after_successful_events_flag\":0,\"report_meta\":1,\"report_protocol\":0,\"report_time\":0,"
            "\"report_time_hires\":0,\"report_time_tz\":0,\"report_time_utc\":0,\"report_description\":0,"
            "\"report_stats\":0,\"stats_interval\":0}");
}

// The settings a command may touch, to see that a refused one changed nothing.
std::vector<long> settings_of(r_config const *cfg)
{
    // The gain counts only as set or not set, which is enough to notice that a refused command
    // gave it a value.
    return {cfg->hop_intervals[0], cfg->report_meta, cfg->report_time, cfg->report_time_utc, cfg->conversion_mode,
            cfg->raw_mode, cfg->verbosity, cfg->verbose_bits, cfg->frequencies, static_cast<long>(cfg->freq_list[0]),
            cfg->gain_str ? 1 : 0};
}

TEST_F(HttpCommands, OutOfRangeValuesAreRefusedAndChangeNothing)
{
    const std::string invalid = R"({"error": {"code": -1, "message": "Invalid value"}})";
    // The large values lie just outside the target types: 4294967296 is one more than 32 unsigned
    // bits hold and would wrap to 0, and 2147483648 would turn negative as an int. A check made
    // after the conversion would let some of these through.
    const char *const frames[] = {
            R"({"cmd":"sample_rate","val":0})",
            R"({"cmd":"sample_rate","val":-250000})",
            R"({"cmd":"sample_rate","val":4294967296})",
            R"({"cmd":"center_frequency","val":0})",
            R"({"cmd":"center_frequency","val":-1})",
            R"({"cmd":"center_frequency","val":4294967296})",
            R"({"cmd":"convert","val":3})",
            R"({"cmd":"convert","val":-1})",
            R"({"cmd":"raw_mode","val":4})",
            R"({"cmd":"raw_mode","val":-1})",
            R"({"cmd":"hop_interval","val":-1})",
            R"({"cmd":"hop_interval","val":2147483648})",
            R"({"cmd":"verbosity","val":3000000000})",
            R"({"cmd":"report_meta","arg":"level","val":-3000000000})",
    };
    // Taken once for all rows, since none of them may change anything.
    std::vector<long> before = settings_of(cfg);
    for (const char *frame : frames) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(http_rpc_ws(cfg, frame, true), invalid);
        EXPECT_EQ(settings_of(cfg), before);
    }
    // the ends of each range are fine
    for (const char *frame : {R"({"cmd":"convert","val":2})", R"({"cmd":"raw_mode","val":3})",
                 R"({"cmd":"hop_interval","val":0})", R"({"cmd":"center_frequency","val":4294967295})"}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(http_rpc_ws(cfg, frame, true), R"({"result": "Ok"})");
    }
    EXPECT_EQ(cfg->conversion_mode, 2);
    EXPECT_EQ(cfg->raw_mode, 3);
    EXPECT_EQ(cfg->hop_intervals[0], 0);
    // The largest value that 32 bits hold arrives whole, neither cut nor turned negative.
    EXPECT_EQ(cfg->freq_list[0], 4294967295u);
}

TEST_F(HttpCommands, PeersThatMayNotChangeSettingsMayStillRead)
{
    // Each value in the list would be accepted from a permitted caller, so the refusal comes from
    // the missing right and not from a range check.
    const std::string forbidden = R"({"error": {"code": -1, "message": "Forbidden"}})";
    std::vector<long> before = settings_of(cfg);
    for (const char *frame : {R"({"cmd":"center_frequency","val":868300000})", R"({"cmd":"gain","arg":"10"})",
                 R"({"cmd":"verbosity","val":7})", R"({"cmd":"report_meta","arg":"level","val":1})",
                 R"({"cmd":"sample_rate","val":1000000})", R"({"cmd":"ppm_error","val":3})",
                 R"({"cmd":"convert","val":1})", R"({"cmd":"raw_mode","val":1})", R"({"cmd":"verbose_bits","val":1})",
                 R"({"cmd":"hop_interval","val":5})"}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(http_rpc_ws(cfg, frame, false), forbidden);
    }
    EXPECT_EQ(settings_of(cfg), before);
    // The right is checked in each of the three formats. Checking it in only one would leave the
    // others as a way around.
    EXPECT_EQ(http_rpc_cmd(cfg, "cmd=center_frequency&val=868300000", false), forbidden);
    EXPECT_EQ(http_rpc_jsonrpc(cfg, R"({"method":"center_frequency","params":[868300000]})", false),
            R"({"jsonrpc": "2.0", "error": {"code": -1, "message": "Forbidden"}, "id": null})");
    EXPECT_EQ(settings_of(cfg), before);
    // The reading command also proves that the frequency is still the one from the constructor.
    EXPECT_EQ(http_rpc_ws(cfg, R"({"cmd":"get_center_frequency"})", false), R"({"result": 433920000})");
}

TEST_F(HttpCommands, ProtocolListIsWhole)
{
    register_protocol(cfg, catalogue_lookup(cfg, 2), nullptr);
    register_protocol(cfg, catalogue_lookup(cfg, 18), nullptr); // an instance made by its slot's factory
    // Describes a decoder without a place in the catalogue. Its short, long and reset widths of
    // 400, 800 and 7000 are looked for in the list further down.
    std::string flex = "n=bell,m=OOK_PWM,s=400,l=800,r=7000";
    parse_conf_option(cfg, 'X', flex.data());
    std::string list = http_rpc_ws(cfg, R"({"cmd":"get_protocols"})", true);
    EXPECT_TRUE(is_json_object(list));
    size_t numbered = 0;
    // Counts the entries that begin with a number. The decoder made at run time has none, so the
    // two kinds can be told apart and only catalogue entries are counted.
    for (size_t p = 0; (p = list.find("{\"num\":", p)) != std::string::npos; ++p) {
        ++numbered;
    }
    EXPECT_EQ(numbered, 240u);
    r_decoder const *rubicson = catalogue_lookup(cfg, 2);
    // The name comes from the catalogue, so renaming the decoder does not break the test, while
    // its modulation and timing are fixed here.
    EXPECT_NE(list.find("{\"num\":2,\"name\":\"" + std::string(rubicson->name) + "\",\"mod\":5,\"short\":1000.0,"), std::string::npos);
    size_t entry = list.find("{\"num\":2,");
    EXPECT_NE(list.find("\"def\":1,\"en\":1,", entry), std::string::npos);
    // Protocol 3 was not registered, so it is listed as on by default but not enabled. The list
    // shows the whole catalogue, not just what runs.
    EXPECT_NE(list.find("\"def\":1,\"en\":0,", list.find("{\"num\":3,")), std::string::npos);
    // the factory's instance is its slot's, not a decoder made at run time
    EXPECT_NE(list.find("\"def\":1,\"en\":1,", list.find("{\"num\":18,")), std::string::npos);
    EXPECT_EQ(list.find("{\"name\":\"" + std::string(catalogue_lookup(cfg, 18)->name)), std::string::npos);
    // a decoder made at run time comes last, without number and default state
    EXPECT_NE(list.find(",{\"name\":\"General purpose decoder 'bell'\",\"mod\":6,\"short\":400.0,\"long\":800.0,"
                        "\"reset\":7000.0,"),
            std::string::npos);
    // Relies on the check before it: for a missing entry find gives npos, which is greater than
    // any position and would pass here.
    EXPECT_GT(list.find("{\"name\":\"General purpose decoder 'bell'\""), list.rfind("{\"num\":"));
    // The last entry, the array and the object are all closed, so the list was not cut off.
    EXPECT_EQ(list.substr(list.size() - 3), "}]}");
}

TEST(HttpFormVars, ValuesAreFoundAndDecoded)
{
    // Every row looks for "b". The name must match as a whole, so "ab=1" does not count, and the
    // first of two wins. A name without "=" is not found, while "b=" is found and empty. An
    // incomplete or invalid percent sequence stays as it is, and "%00" gives a real zero byte,
    // which is why that value is built with its length.
    struct row {
        const char *vars;
        bool found;
        std::string value;
    } const rows[] = {
            {"a=1&b=2", true, "2"},
            {"ab=1&b=2", true, "2"},
            {"B=2", true, "2"},
            {"b=1&b=2", true, "1"},
            {"x=1&&b=3", true, "3"},
            {"b=", true, ""},
            {"b", false, ""},
            {"", false, ""},
            {"b=%41%2", true, "A%2"},
            {"b=%zz%4", true, "%zz%4"},
            {"b=a+b%20c", true, "a b c"},
            {"b=%00x", true, std::string("\0x", 2)},
    };
    for (row const &r : rows) {
        SCOPED_TRACE(r.vars);
        // Starts with old content, so the rows that find nothing also prove that the value is
        // cleared.
        std::string value = "stale";
        EXPECT_EQ(http_get_var(r.vars, "b", value), r.found);
        EXPECT_EQ(value, r.value);
    }
    std::string value;
    EXPECT_TRUE(http_get_var("b=" + std::string(99, 'x'), "b", value));
    EXPECT_EQ(value, std::string(99, 'x'));
    // One character over the limit of 99 the variable still counts as found, but its value is
    // empty rather than cut.
    EXPECT_TRUE(http_get_var("b=" + std::string(100, 'x'), "b", value));
    EXPECT_EQ(value, "");
    // The limit applies to the decoded text: "%41" and 98 characters are 101 in the request and 99
    // afterwards.
    EXPECT_TRUE(http_get_var("b=%41" + std::string(98, 'x'), "b", value)); // 99 once decoded
    EXPECT_EQ(value, "A" + std::string(98, 'x'));
}

TEST(HttpPeers, OnlyLoopbackAddressesAreThisComputer)
{
    // The whole 127 block is loopback, not just its first host, and so is an IPv4 loopback address
    // written in its IPv6 form.
    for (const char *a : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(http_peer_is_loopback(a)) << a;
    }
    // An unspecified address, an empty text and the name localhost are refused: only a literal
    // loopback address counts.
    for (const char *a : {"192.168.1.5", "10.0.0.1", "::ffff:192.168.1.5", "fe80::1", "0.0.0.0", "::", "", "localhost"}) {
        EXPECT_FALSE(http_peer_is_loopback(a)) << a;
    }
}

// Random changes of valid requests: every answer is one JSON object and the
// settings stay in their ranges. The sanitizer build runs this too.
TEST_F(HttpCommands, RandomInputNeverBreaksTheParsers)
{
    // Valid input for each of the three formats. A few edits keep it close to valid, so it gets
    // further into the parsers than pure noise would.
    const std::vector<std::string> seeds = {
            R"({"jsonrpc":"2.0","method":"center_frequency","params":[868300000],"id":7})",
            R"({"jsonrpc":"2.0","method":"get_protocols","id":"x"})",
            R"({"method":"report_meta","params":["level",1],"id":null})",
            R"({"cmd":"gain","arg":"28.7"})",
            R"({"cmd":"convert","val":2})",
            R"({"cmd":"get_meta"})",
            R"({"cmd":"hop_interval","val":"10","arg":"\u00e9\ud83d\ude00"})",
            "cmd=sample_rate&val=1024000",
            "cmd=report_meta&arg=utc&val=1",
            "cmd=gain&arg=%41%2B+",
    };
    // The characters that mean something in JSON, in escapes, in numbers and in form data,
    // together with a control byte and a byte that is not valid UTF-8.
    const std::string alphabet = "{}[]\":,\\u0123456789-+.eE%&=abcdefmnrstlux \x01\xff";
    // A fixed seed gives the same inputs in every run, so a failure can be repeated.
    std::mt19937 rng(20240101);
    // Keeps the real standard error under another descriptor, since dup2 below overwrites number
    // 2.
    int saved_stderr = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2); // the form commands print every request
    // The loop stops at five failures, so that one broken case does not flood the output.
    int bad = 0;
    for (int i = 0; i < 20000 && bad < 5; ++i) {
        std::string text = seeds[rng() % seeds.size()];
        // One to four edits. An erase can empty the text, and the loop must then stop, because the
        // remainder by a size of 0 is undefined.
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0 && !text.empty(); --edits) {
            size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
            case 1: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            // Removes up to three characters. Near the end erase takes only what is there.
            case 2: text.erase(at, 1 + rng() % 3); break;
            // Copies up to seven characters of the text to another place, which doubles keys,
            // quotes and brackets.
            default: text.insert(at, text.substr(rng() % text.size(), rng() % 8)); break;
            }
        }
        // the protocol list is slow to build: most rounds ask for something else
        if (text.find("get_protocols") != std::string::npos && rng() % 16) {
            continue;
        }
        // Every text goes through all three parsers, whatever format it came from, so each also
        // sees input made for the others.
        std::string answers[] = {http_rpc_jsonrpc(cfg, text, true), http_rpc_ws(cfg, text, true), http_rpc_cmd(cfg, text, true)};
        std::string value;
        http_get_var(text, "cmd", value);
        for (std::string const &a : answers) {
            if (!is_json_object(a)) {
                ADD_FAILURE() << "input " << text << "\nanswer " << a;
                ++bad;
            }
        }
        // The configuration is never reset between rounds, so a bad value would remain and be seen
        // here. The value of "cmd" is checked against the limit of 99 characters at the same time.
        if (value.size() > 99 || cfg->conversion_mode < 0 || cfg->conversion_mode > 2 || cfg->raw_mode < 0
                || cfg->raw_mode > 3 || cfg->hop_intervals[0] < 0 || cfg->freq_list[0] == 0) {
            ADD_FAILURE() << "input " << text << " left a setting out of range";
            ++bad;
        }
        // Broken input can log a message each time, and over 20000 rounds these would pile up.
        log.lines.clear();
    }
    // This point is reached even after failures, since those above do not leave the function.
    // Without it, later tests would go on writing their errors to /dev/null.
    dup2(saved_stderr, 2);
    close(saved_stderr);
    close(null_fd);
}

} // namespace
