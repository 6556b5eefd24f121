// Real clients for the HTTP server tests: a raw TCP client that writes
// request bytes and reads what comes back, and a WebSocket client. Both talk
// to loopback only and give up after a deadline instead of hanging a test.
#pragma once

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
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace http_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// A plain TCP connection to the server.
struct raw_client {
    int fd = -1;
    bool eof = false; // the server closed its side

    explicit raw_client(int port, int receive_buffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        }
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    raw_client(raw_client const &) = delete;
    ~raw_client()
    {
        if (fd >= 0) {
            close(fd);
        }
    }

    bool send(std::string_view data)
    {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads until `done` holds for what arrived, the server closes, or the
    // time is up; returns what arrived.
    std::string read_until(std::function<bool(std::string const &)> done, double seconds = 10)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done(got) && !eof) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buf[65536];
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                eof = true;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    // Everything until the server closes (or the time is up).
    std::string read_all(double seconds = 10)
    {
        return read_until([](std::string const &) { return false; }, seconds);
    }

    std::string read_bytes(size_t count, double seconds = 10)
    {
        return read_until([count](std::string const &got) { return got.size() >= count; }, seconds);
    }
};

// A WebSocket client; every operation runs its own event loop until done or
// the deadline, after which the client is unusable.
struct ws_client {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    bool usable = false;

    // Connects and upgrades; false when the server refused.
    bool connect(int port, std::string const &origin = "", std::string const &path = "/ws")
    {
        beast::error_code ec;
        tcp::resolver resolver(io);
        asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)), ec);
        if (ec) {
            return false;
        }
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type &req) {
            if (!origin.empty()) {
                req.set(beast::http::field::origin, origin);
            }
        }));
        ws.read_message_max(64 * 1024 * 1024);
        ws.handshake("127.0.0.1:" + std::to_string(port), path, ec);
        usable = !ec;
        return usable;
    }

    bool write(std::string const &text)
    {
        beast::error_code ec;
        ws.text(true);
        ws.write(asio::buffer(text), ec);
        return !ec;
    }

    // The next message, or none when the connection ended or the time ran out.
    std::optional<std::string> read(double seconds = 10)
    {
        if (!usable) {
            return std::nullopt;
        }
        beast::flat_buffer buf;
        std::optional<beast::error_code> result;
        ws.async_read(buf, [&result](beast::error_code ec, size_t) { result = ec; });
        io.restart();
        io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
        if (!result) {
            beast::error_code ignored;
            ws.next_layer().close(ignored);
            io.restart();
            io.run();
            usable = false;
            return std::nullopt;
        }
        if (*result) {
            usable = false;
            return std::nullopt;
        }
        return beast::buffers_to_string(buf.data());
    }

    // The close code the server sent once the connection ended.
    int close_code() const { return static_cast<int>(ws.reason().code); }
};

} // namespace http_test
