// Data tags. A client tag keeps one TCP connection to a line-oriented
// service (gpsd by default) on the network event loop and remembers the
// latest line that matched its prefix; every decoded record then carries
// that line, whole or cut down to the JSON members the user named.
#include "data_tag.h"

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#define JSMN_STATIC
#include <jsmn.h>

#include "logger.h"
#include "net_client.h"
#include "optparse.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// A kept line holds at most this many characters.
constexpr size_t TAG_LINE_MAX = 1023;
// A peer that sends this much without a line end is not line-oriented:
// what it sent is dropped rather than held.
constexpr size_t TAG_PENDING_MAX = 65536;
// After a failed connect the next attempt waits this long.
constexpr auto RETRY_DELAY = std::chrono::seconds(1);
constexpr int JSON_MAX_TOKENS = 128;

struct tag_client : std::enable_shared_from_this<tag_client> {
    explicit tag_client(asio::io_context &io)
        : resolver(io), socket(io), retry_timer(io)
    {
    }

    tcp::resolver resolver;
    tcp::socket socket;
    asio::steady_timer retry_timer;
    std::string host;
    std::string port;
    std::string address; // "host:port", "[host]:port" for IPv6
    std::string init;    // sent after connecting
    std::string prefix;  // a line is kept only when it starts with this
    std::string line;    // the latest kept line
    std::string pending; // received text after the last complete line
    std::array<char, 4096> rx;
    int last_conn_status = 0; // 0 after a successful connect
    bool released = false;

    void connect();
    void connect_failed(boost::system::error_code const &ec);
    void connected();
    void read();
    void take_lines(size_t n);
    void closed();
};

void tag_client::connect()
{
    auto self = shared_from_this();
    resolver.async_resolve(host, port, [self](boost::system::error_code ec, tcp::resolver::results_type results) {
        if (self->released) {
            return;
        }
        if (ec) {
            self->connect_failed(ec);
            return;
        }
        asio::async_connect(self->socket, results, [self](boost::system::error_code ec, tcp::endpoint const &) {
            if (self->released) {
                return;
            }
            if (ec) {
                self->connect_failed(ec);
                return;
            }
            self->connected();
        });
    });
}

void tag_client::connect_failed(boost::system::error_code const &ec)
{
    if (ec.value() != last_conn_status) {
        fprintf(stderr, "GPSd connect error: %s\n", ec.message().c_str());
        last_conn_status = ec.value();
    }
    boost::system::error_code ignored;
    socket.close(ignored);
    // a peer that refuses is asked again after a pause, not on every poll
    retry_timer.expires_after(RETRY_DELAY);
    auto self = shared_from_this();
    retry_timer.async_wait([self](boost::system::error_code ec) {
        if (!ec && !self->released) {
            self->connect();
        }
    });
}

void tag_client::connected()
{
    fprintf(stderr, "GPSd Connected...\n");
    last_conn_status = 0;
    if (!init.empty()) {
        auto self = shared_from_this();
        asio::async_write(socket, asio::buffer(init), [self](boost::system::error_code, size_t) {
            // a failed write shows as a failed read, which reconnects
        });
    }
    pending.clear();
    read();
}

void tag_client::read()
{
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(rx), [self](boost::system::error_code ec, size_t n) {
        if (self->released) {
            return;
        }
        if (ec) {
            self->closed();
            return;
        }
        self->take_lines(n);
        self->read();
    });
}

// Control characters would reach the console as they are: they go here.
std::string printable_line(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, TAG_LINE_MAX)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out;
}

// Every complete line of what arrived is looked at; the last one that
// matches the prefix is kept, so the tag never lags behind the peer.
void tag_client::take_lines(size_t n)
{
    pending.append(rx.data(), n);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view text(pending.data() + start, end - start);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (prefix.empty() || text.starts_with(prefix)) {
            line = printable_line(text);
        }
    }
    pending.erase(0, start);
    if (pending.size() > TAG_PENDING_MAX) {
        pending.clear();
    }
}

void tag_client::closed()
{
    if (last_conn_status == 0) {
        fprintf(stderr, "GPSd Connection failed...\n");
    }
    boost::system::error_code ignored;
    socket.close(ignored);
    // the connection was up: ask again at once
    connect();
}

const char *file_basename(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// The token after `i` and everything nested in it.
int skip_token(jsmntok_t const *tokens, int count, int i)
{
    int next = i + 1;
    for (int k = 0; k < tokens[i].size && next < count; ++k) {
        next = skip_token(tokens, count, next);
    }
    return next;
}
} // namespace

struct data_tag {
    const char *key;
    const char *val;
    std::vector<const char *> filter; // null-terminated when not empty
    std::shared_ptr<tag_client> client;
    net_mgr *mgr;
};

data_tag *data_tag_create(char *param, net_mgr *mgr)
{
    data_tag *tag = new (std::nothrow) data_tag{};
    if (!tag) {
        low_memory_warning("calloc()", "data_tag_create", __FILE__, 159);
        return nullptr;
    }
    char *rest = param;
    char *val = asepcb(&rest, '=', ',');
    if (rest) {
        tag->key = val; // the text before the "=" is the key
        val = rest;
    }
    tag->val = val;

    const char *host = nullptr;
    const char *port = nullptr;
    const char *prefix = nullptr;
    const char *init = nullptr;
    const char *description = nullptr;
    bool gpsd = strncmp(val, "gpsd", 4) == 0;
    if (gpsd) {
        host = "localhost";
        port = "2947";
        prefix = "{\"class\":\"TPV\",";
        init = "?WATCH={\"enable\":true,\"json\":true}\n";
        description = "GPSd JSON";
    }
    else if (strncmp(val, "tcp:", 4) == 0) {
        description = "TCP custom";
    }
    else {
        if (!tag->key) {
            tag->key = "tag";
        }
        return tag;
    }

    char *opts = hostport_param(arg_param(val), &host, &port);
    char *key;
    char *value;
    while ((key = next_kwarg(&opts, &value))) {
        if (!strcasecmp(key, "nmea")) {
            prefix = "$GPGGA,";
            init = "?WATCH={\"enable\":true,\"nmea\":true}\n";
            description = "GPSd NMEA";
        }
        else if (!strcasecmp(key, "init") && value) {
            init = value;
        }
        else if (!strcasecmp(key, "filter") && value) {
            prefix = value;
        }
        else if (!value) {
            tag->filter.push_back(key);
        }
        else {
            fprintf(stderr, "Invalid key \"%s\" option.\n", key);
            exit(1);
        }
    }
    if (!tag->filter.empty()) {
        tag->filter.push_back(nullptr);
    }
    else if (!tag->key) {
        tag->key = gpsd ? "gps" : "tag";
    }
    if (!host || !port) {
        fprintf(stderr, "Host or port for tag client missing!\n");
        exit(1);
    }
    fprintf(stderr, "Getting %s data from %s port %s\n", description, host, port);

    std::shared_ptr<tag_client> client;
    try {
        client = std::make_shared<tag_client>(net_mgr_io(mgr));
        client->host = host;
        client->port = port;
        client->address = strchr(host, ':') ? std::string("[") + host + "]:" + port : std::string(host) + ":" + port;
        client->init = init ? init : "";
        client->prefix = prefix ? prefix : "";
    } catch (std::bad_alloc const &) {
        // without a client the tag adds its text as a fixed tag would
        low_memory_warning("calloc()", "gpsd_client_init", __FILE__, 124);
        return tag;
    }
    tag->client = client;
    tag->mgr = mgr;
    client->connect();
    return tag;
}

void data_tag_free(data_tag *tag)
{
    if (!tag) {
        return;
    }
    if (tag->client) {
        // handlers still queued on the loop hold the client and find it released
        tag->client->released = true;
        boost::system::error_code ignored;
        tag->client->resolver.cancel();
        tag->client->retry_timer.cancel();
        tag->client->socket.close(ignored);
    }
    delete tag;
}

data_record *data_tag_apply(data_tag *tag, data_record *data, const char *input_name)
{
    if (tag->client) {
        const char *line = tag->client->line.c_str();
        if (tag->filter.empty()) {
            return data_append(data, tag->key, "", VT_STRING, line, nullptr);
        }
        if (!*line) {
            return data; // nothing received yet
        }
        if (!tag->key) {
            return append_filtered_json(data, line, tag->filter.data());
        }
        data_record *members = append_filtered_json(nullptr, line, tag->filter.data());
        if (!members) {
            return data;
        }
        return data_append(data, tag->key, "", VT_RECORD, members, nullptr);
    }
    const char *val = tag->val;
    if (input_name && strcmp(val, "PATH") == 0) {
        val = input_name;
    }
    else if (input_name && strcmp(val, "FILE") == 0) {
        val = file_basename(input_name);
    }
    return data_prepend(data, tag->key, "", VT_STRING, val, nullptr);
}

void data_tag_output_fields(data_tag *tag, ptr_list *fields)
{
    if (tag->key) {
        list_push(fields, const_cast<char *>(tag->key));
        return;
    }
    for (const char *name : tag->filter) {
        if (name) {
            list_push(fields, const_cast<char *>(name));
        }
    }
}

data_record *append_filtered_json(data_record *data, const char *json, const char *const *filter)
{
    jsmntok_t tokens[JSON_MAX_TOKENS];
    jsmn_parser parser;
    jsmn_init(&parser);
    size_t len = strlen(json);
    int count = jsmn_parse(&parser, json, len, tokens, JSON_MAX_TOKENS);
    if (count <= 0 || tokens[0].type != JSMN_OBJECT) {
        fprintf(stderr, "invalid json (%d): %s\n", count, json);
        return data;
    }
    int i = 1;
    for (int member = 0; member < tokens[0].size && i + 1 < count; ++member) {
        jsmntok_t const &key = tokens[i];
        jsmntok_t const &value = tokens[i + 1];
        std::string_view name(json + key.start, static_cast<size_t>(key.end - key.start));
        for (const char *const *f = filter; *f; ++f) {
            if (name == *f) {
                std::string text(json + value.start, static_cast<size_t>(value.end - value.start));
                data = data_append(data, *f, "", VT_STRING, text.c_str(), nullptr);
                break;
            }
        }
        i = skip_token(tokens, count, i + 1);
    }
    return data;
}
