// Drives headless Chromium against the program's browser interface for the
// test suite: starts it with a new empty profile, talks to it over its
// remote debugging protocol (a WebSocket on loopback), loads the page, waits
// until the devices table lists the expected models, takes a screenshot,
// and optionally types a frequency into the page and presses "Tune" as a
// user would. Prints what it saw, one line per fact; ends Chromium by pid.
#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

// g++ 12 with the sanitizers sees an optional in the library's response
// parser as maybe uninitialised; it is set before every use
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define JSMN_STATIC
#include <jsmn.h>

// Runs as one thread of blocking calls: main parses the options, then owns a browser object whose
// destructor ends the process and deletes its profile on each way out of the try block. Every
// action on the page becomes a JSON command sent through call(), which reads the socket until the
// answer with the same id arrives. That answer is parsed into a json_doc, and callers walk to the
// value they need by token index. The order matters: start() opens the socket, then a page target
// is created and attached, and only then do commands carry the session id. Conditions on the page
// are polled through wait_for() against one deadline shared by the whole run.
extern char **environ;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

const char *usage_text =
        "Usage: browser_check --url <page> --screenshot <file.png> [options]\n"
        "  --expect <model>   wait until the devices table lists this model (repeatable)\n"
        "  --tune <text>      then type this into the frequency field and press Tune\n"
        "  --show <text>      then wait until the shown frequency reads this\n"
        "  --timeout <s>      give up after this many seconds (default 60)\n";

// Thrown to main, so that the browser is ended on the way out.
struct failure {
    // Printed by main after the program's name. The type does not derive from std::exception, so
    // main needs a handler of its own for it.
    std::string why;
};

// Being noreturn, it lets callers go straight on after a failed check without a return or an else
// branch.
[[noreturn]] void fail(const std::string &why)
{
    throw failure{why};
}

// --- JSON, just enough to read the browser's answers

struct json_doc {
    // The tokens hold offsets into this text, not pointers, so the two must change together;
    // moving or copying the whole document keeps them valid.
    std::string text;
    // In document order, each container before its contents, with the root at index 0. Lookups
    // return indexes into this vector.
    std::vector<jsmntok_t> tokens;

    bool parse(std::string t)
    {
        text = std::move(t);
        jsmn_parser p;
        jsmn_init(&p);
        // With no token array jsmn only counts the tokens it would need. Zero means empty input
        // and a negative number an error, so both are refused before the vector is sized.
        int n = jsmn_parse(&p, text.data(), text.size(), nullptr, 0);
        if (n <= 0) {
            return false;
        }
        tokens.resize(static_cast<size_t>(n));
        // The parser keeps its position in the text, so it has to be reset before the second pass
        // fills the tokens.
        jsmn_init(&p);
        return jsmn_parse(&p, text.data(), text.size(), tokens.data(), static_cast<unsigned>(n)) == n;
    }

    // Index of the first token after token i and everything nested in it. Tokens are ordered by
    // start, so all that begin before i's end are inside it.
    int skip(int i) const
    {
        int end = tokens[static_cast<size_t>(i)].end;
        int j = i + 1;
        while (j < static_cast<int>(tokens.size()) && tokens[static_cast<size_t>(j)].start < end) {
            ++j;
        }
        return j;
    }

    // The token's exact text. For a string jsmn leaves the quotes out of the range, and escapes
    // stay unresolved.
    std::string raw(int i) const
    {
        auto const &t = tokens[static_cast<size_t>(i)];
        return text.substr(static_cast<size_t>(t.start), static_cast<size_t>(t.end - t.start));
    }

    // The token of member `key` in the object at token `obj`, or -1.
    int member(int obj, const char *key) const
    {
        if (obj < 0 || tokens[static_cast<size_t>(obj)].type != JSMN_OBJECT) {
            return -1;
        }
        // Keys and values alternate, but a value can span many tokens. In {"a":[1,2],"b":3} the
        // key a is token 1 and its array token 2; skip(2) passes the elements 3 and 4 and lands on
        // b at 5, so looking up b returns 6.
        int i = obj + 1;
        for (int m = 0; m < tokens[static_cast<size_t>(obj)].size; ++m) {
            if (raw(i) == key) {
                return i + 1;
            }
            i = skip(i + 1);
        }
        return -1;
    }

    // Follows nested member names from the root. A missing name gives -1, which member() hands on
    // for the remaining keys, so callers need to test only the final result.
    int path(std::initializer_list<const char *> keys) const
    {
        int i = 0;
        for (const char *k : keys) {
            i = member(i, k);
        }
        return i;
    }

    // A string token's text with the escapes a browser writes resolved.
    std::string string_at(int i) const
    {
        std::string s = raw(i);
        std::string out;
        for (size_t k = 0; k < s.size(); ++k) {
            // A backslash as the very last character has nothing to escape and is copied as it is.
            if (s[k] != '\\' || k + 1 >= s.size()) {
                out += s[k];
                continue;
            }
            char e = s[++k];
            if (e == 'n') {
                out += '\n';
            }
            else if (e == 't') {
                out += '\t';
            }
            else if (e == 'u' && k + 4 < s.size()) {
                unsigned cp = static_cast<unsigned>(strtoul(s.substr(k + 1, 4).c_str(), nullptr, 16));
                k += 4;
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                }
                else if (cp < 0x800) {
                    out += static_cast<char>(0xc0 | cp >> 6);
                    out += static_cast<char>(0x80 | (cp & 0x3f));
                }
                else {
                    out += static_cast<char>(0xe0 | cp >> 12);
                    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
                    out += static_cast<char>(0x80 | (cp & 0x3f));
                }
            }
            else {
                // Covers the escapes that stand for themselves: quote, backslash and slash.
                out += e;
            }
        }
        return out;
    }
};

// Quotes text for use as a JSON string. Doubling backslashes matters for scripts: a \n written
// inside a JavaScript literal must reach the page as those two characters, not as a line break.
std::string json_quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Collects six bits per character and emits a byte whenever eight are there. "TWE=" brings 18
// bits, which make the two bytes of "Ma" and leave two bits that are dropped.
std::string base64_decode(const std::string &in)
{
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) {
            // Padding and any other character outside the alphabet are skipped rather than treated
            // as an error.
            continue;
        }
        buf = buf << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bytes already emitted stay in the upper part of buf, hence the mask; they drop off
            // the top as it shifts on.
            out += static_cast<char>(buf >> bits & 0xff);
        }
    }
    return out;
}

// --- the browser

struct browser {
    // Positive only while there is a child to signal or collect; -1 before the start and after the
    // end.
    pid_t pid = -1;
    // Empty until the folder exists, which tells the destructor whether there is anything to
    // delete.
    std::string profile;
    // Declared before the socket stream that uses it, so it is destroyed after it.
    asio::io_context io;
    std::optional<websocket::stream<tcp::socket>> ws;
    int next_id = 0;
    // Empty until main has attached to the page; from then on call() adds it to commands by
    // default.
    std::string session;

    // Whether the browser has ended; its pid is forgotten once collected.
    bool ended()
    {
        // With WNOHANG, waitpid gives 0 while the child still runs. Any other result means it was
        // collected or cannot be waited for, and the pid must not be signalled again because the
        // system may reuse it.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = -1;
        }
        return pid <= 0;
    }

    // The argument counts steps of 10 ms, so 500 waits for about five seconds at most. It returns
    // early once the browser has ended.
    void wait_end(int tenths_ms)
    {
        for (int i = 0; i < tenths_ms && !ended(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ~browser()
    {
        if (!ended()) {
            // Asks politely first and kills only after the wait. After SIGKILL a blocking waitpid
            // is enough, and it leaves no zombie.
            kill(pid, SIGTERM);
            wait_end(500);
        }
        if (!ended()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Done after the process is gone, since a running browser would go on writing into the
        // folder. The error code overload keeps the destructor from throwing.
        if (!profile.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(profile, ignored);
        }
    }

    void start(std::chrono::steady_clock::time_point deadline)
    {
        char tmpl[] = "/tmp/ismwave-browser-XXXXXX";
        if (!mkdtemp(tmpl)) {
            fail("no temporary folder");
        }
        // Stored at once, so that a failure in any later step still has the folder removed.
        profile = tmpl;
        // Debugging port 0 lets the system pick a free port, so parallel runs do not collide; the
        // chosen one is read back from the profile below.
        std::vector<std::string> argv = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                "--window-size=1280,1000", "about:blank"};
        if (geteuid() == 0) {
            argv.insert(argv.begin() + 1, "--no-sandbox"); // the sandbox refuses to run as root
        }
        if (access(argv[0].c_str(), X_OK) != 0) {
            fail("chromium is not installed: run scripts/setup");
        }
        // These pointers lead into the strings of argv, so argv must not change from here until
        // the spawn. The list ends with a null pointer, as exec requires.
        std::vector<char *> args;
        for (auto &a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        std::string log = profile + "/chromium.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Runs after descriptor 1 has been opened on the log, so stderr lands in the same file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // The content of pid is unspecified after a failed spawn; resetting it keeps the
            // destructor from signalling some other process.
            pid = -1;
            fail("cannot start chromium");
        }
        // Chromium names its debugging port and path in the profile once it listens
        std::string port, target;
        // Both lines are needed, the port and the WebSocket path. The file may not exist yet or
        // may be incomplete, so it is opened afresh on every round.
        while (port.empty() || target.empty()) {
            if (std::chrono::steady_clock::now() > deadline || ended()) {
                // The log lies in the profile, which is deleted on the way out, so its text goes
                // into the message now.
                std::ifstream in(log);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                fail("chromium did not open its debugging port:\n" + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(profile + "/DevToolsActivePort");
            std::getline(in, port);
            std::getline(in, target);
        }
        tcp::resolver resolver(io);
        ws.emplace(io);
        // Connection and handshake errors are thrown as Boost exceptions, which reach main's
        // second handler.
        asio::connect(ws->next_layer(), resolver.resolve("127.0.0.1", port));
        ws->handshake("127.0.0.1:" + port, target);
    }

    // Sends one command and returns its answer; events in between are passed over.
    json_doc call(const std::string &method, const std::string &params = "{}", bool in_session = true)
    {
        // Ids grow by one per command and are never reused, so an answer can be matched without
        // doubt.
        int id = ++next_id;
        std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) + ",\"params\":" + params;
        // Commands for the browser itself pass false; those for the page need the session id, or
        // they would address the browser instead.
        if (in_session && !session.empty()) {
            msg += ",\"sessionId\":" + json_quote(session);
        }
        msg += "}";
        ws->text(true);
        ws->write(asio::buffer(msg));
        for (;;) {
            beast::flat_buffer buf;
            ws->read(buf);
            json_doc doc;
            if (!doc.parse(beast::buffers_to_string(buf.data()))) {
                continue;
            }
            int id_token = doc.member(0, "id");
            // Events carry no id, so they are passed over here.
            if (id_token < 0 || doc.raw(id_token) != std::to_string(id)) {
                continue;
            }
            if (doc.member(0, "error") >= 0) {
                fail(method + " failed: " + doc.text.substr(0, 500));
            }
            return doc;
        }
    }

    // Asks the browser to end; it may drop the connection before it answers.
    void close()
    {
        std::string msg = "{\"id\":" + std::to_string(++next_id) + ",\"method\":\"Browser.close\",\"params\":{}}";
        beast::error_code ignored;
        // The error code overload keeps a dropped connection from throwing. If the browser does
        // not end within the wait, the destructor deals with it.
        ws->write(asio::buffer(msg), ignored);
        wait_end(500);
    }

    // The value of a script expression that yields a string.
    std::string eval(const std::string &expression)
    {
        json_doc doc = call("Runtime.evaluate",
                "{\"expression\":" + json_quote(expression) + ",\"returnByValue\":true,\"awaitPromise\":true}");
        // The outer result is the protocol's answer, the inner one describes the script's value. A
        // script that throws, or yields a number or null, has no string there and counts as a
        // failure.
        int v = doc.path({"result", "result", "value"});
        if (v < 0 || doc.tokens[static_cast<size_t>(v)].type != JSMN_STRING) {
            fail("no text from: " + expression + "\n" + doc.text.substr(0, 500));
        }
        return doc.string_at(v);
    }

    // Presses the left button at the middle of the element. The rectangle is relative to the
    // viewport, as the mouse events expect, and a missing element makes the script throw, which
    // eval() reports.
    void click(const std::string &element_id)
    {
        std::string rect = eval("(() => { const r = document.getElementById(" + json_quote(element_id)
                + ").getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()");
        std::string x = rect.substr(0, rect.find(' '));
        std::string y = rect.substr(rect.find(' ') + 1);
        // A click is a press followed by a release at the same point, in this order.
        for (const char *type : {"mousePressed", "mouseReleased"}) {
            call("Input.dispatchMouseEvent", std::string("{\"type\":\"") + type + "\",\"x\":" + x + ",\"y\":" + y
                            + ",\"button\":\"left\",\"clickCount\":1}");
        }
    }
};

// Polls every 200 ms. The last call after the deadline means the condition is tested at least
// once, even with a timeout of zero.
template <typename F>
bool wait_for(F ready, std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ready();
}

// Width and height from a PNG file's header; false for anything but a PNG.
bool png_size(const std::string &png, unsigned *w, unsigned *h)
{
    // A PNG starts with an 8-byte signature, then a 4-byte chunk length and the name IHDR at
    // offset 12. Width and height follow at 16 and 20, so 24 bytes are needed.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
        return false;
    }
    auto be32 = [&png](size_t at) {
        // The cast to unsigned char comes first because a plain char may be negative, and its sign
        // bits would spill into the upper bytes.
        return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24
                | static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16
                | static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8
                | static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    *w = be32(16);
    *h = be32(20);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string url, screenshot, tune, show;
    std::vector<std::string> expect;
    int timeout = 60;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Each option takes a value, so a last argument standing alone is a usage error. Usage
        // errors exit with 2, failed runs with 1.
        if (i + 1 >= argc) {
            fprintf(stderr, "%s", usage_text);
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--url") {
            url = value;
        }
        else if (arg == "--screenshot") {
            screenshot = value;
        }
        else if (arg == "--expect") {
            expect.push_back(value);
        }
        else if (arg == "--tune") {
            tune = value;
        }
        else if (arg == "--show") {
            show = value;
        }
        else if (arg == "--timeout") {
            timeout = atoi(value.c_str());
        }
        else {
            fprintf(stderr, "%s", usage_text);
            return 2;
        }
    }
    if (url.empty() || screenshot.empty()) {
        fprintf(stderr, "%s", usage_text);
        return 2;
    }
    // Fixed once, so time spent starting the browser is taken from the later waits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);

    // Lives outside the try block, so a failure's message is printed before the destructor spends
    // time ending the browser.
    browser b;
    try {
        b.start(deadline);
        json_doc target = b.call("Target.createTarget", "{\"url\":\"about:blank\"}", false);
        std::string target_id = target.string_at(target.path({"result", "targetId"}));
        // With flatten the page's session shares this one WebSocket, and its commands are told
        // apart by their session id.
        json_doc attached = b.call("Target.attachToTarget", "{\"targetId\":" + json_quote(target_id) + ",\"flatten\":true}", false);
        b.session = attached.string_at(attached.path({"result", "sessionId"}));
        b.call("Page.enable");
        // Fixes the viewport and one device pixel per CSS pixel, so the screenshot's size does not
        // depend on the host.
        b.call("Emulation.setDeviceMetricsOverride", "{\"width\":1280,\"height\":1000,\"deviceScaleFactor\":1,\"mobile\":false}");
        b.call("Page.navigate", "{\"url\":" + json_quote(url) + "}");

        // one line per device row: model, id and channel (time, count and readings change)
        const std::string rows_script =
                "[...document.querySelectorAll('#devices tbody tr')].map(r => [1, 2, 3].map(i => r.cells[i].textContent).join(' ')).sort().join('\\n')";
        std::string rows;
        bool seen = wait_for([&] {
            // Navigation is answered before the page has finished loading, so the table is read
            // only once the document is complete.
            rows = b.eval("document.readyState === 'complete' ? " + rows_script + " : ''");
            return std::all_of(expect.begin(), expect.end(), [&rows](std::string const &m) {
                // The space after the model makes it match as a whole word's end: "Acme-TH" is not
                // found in the row "Acme-TH2 7 1".
                return rows.find(m + " ") != std::string::npos;
            });
        }, deadline);
        // Printed before the check, so a failed run still shows what the page held.
        printf("status: %s\n", b.eval("document.getElementById('status').textContent").c_str());
        printf("devices:\n%s\n", rows.c_str());
        if (!seen) {
            fail("the expected devices did not show; the page's log:\n"
                    + b.eval("document.getElementById('log').innerText"));
        }

        json_doc shot = b.call("Page.captureScreenshot", "{\"format\":\"png\"}");
        std::string png = base64_decode(shot.raw(shot.path({"result", "data"})));
        // The temporary stream closes at the end of the statement, so the file is fully written
        // before the next step.
        std::ofstream(screenshot, std::ios::binary) << png;
        unsigned w = 0, h = 0;
        if (!png_size(png, &w, &h)) {
            fail("the screenshot is not a PNG");
        }
        printf("screenshot: %ux%u PNG\n", w, h);

        if (!tune.empty()) {
            // Selecting the field's content makes the inserted text replace it. The script returns
            // an empty string because eval() accepts only strings.
            b.eval("(() => { const i = document.getElementById('frequency'); i.focus(); i.select(); return ''; })()");
            b.call("Input.insertText", "{\"text\":" + json_quote(tune) + "}");
            b.click("tune");
            std::string result;
            // The result of the wait is not used: the last text seen is printed either way, for
            // the caller to judge.
            wait_for([&] {
                result = b.eval("document.getElementById('control-result').textContent");
                return result.find("center_frequency: ") == 0;
            }, deadline);
            printf("tune: %s\n", result.c_str());
        }
        if (!show.empty()) {
            std::string shown;
            wait_for([&] {
                shown = b.eval("document.getElementById('set-frequency').textContent");
                return shown == show;
            }, deadline);
            printf("frequency shown: %s\n", shown.c_str());
        }
        // Lets the browser shut down by itself; the destructor then normally finds no process left
        // to signal.
        b.close();
    } catch (failure const &f) {
        fprintf(stderr, "browser_check: %s\n", f.why.c_str());
        return 1;
    } catch (std::exception const &e) {
        fprintf(stderr, "browser_check: browser connection: %s\n", e.what());
        return 1;
    }
    return 0;
}
