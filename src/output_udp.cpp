// Syslog output over UDP. One datagram per record: the RFC 5424 header
// (priority, version, UTC timestamp, host, application, and "-" for process
// id, message id and structured data), then the record as compact JSON.
#include "output_udp.h"

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#include <boost/asio/ip/udp.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

#include "logger.h"
#include "net_client.h"

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
// Facility 20 (local use 4) times 8 plus severity 5 (notice).
constexpr int SYSLOG_PRIORITY = 165;
// Receivers need not take more; a longer message is not sent.
constexpr size_t SYSLOG_MAX_MESSAGE = 1024;

struct syslog_state {
    explicit syslog_state(asio::io_context &io)
        : socket(io)
    {
    }
    udp::endpoint destination;
    udp::socket socket;
    bool usable = false;
    std::string hostname;
    std::string message; // reused for every datagram
    std::string json;
};

struct data_output_syslog {
    data_output output;
    syslog_state *state;
};

void print_socket_error(const char *call, int err)
{
    fprintf(stderr, "%s: socket error %d (%s).\n", call, err, strerror(err));
}

void data_output_syslog_print(data_output *output, data_record *data)
{
    syslog_state *s = reinterpret_cast<data_output_syslog *>(output)->state;
    if (!data_print_jsons_string(data, s->json)) {
        print_log(LOG_WARNING, "Syslog UDP", "Record not sent: no memory for its JSON text");
        return;
    }
    char header[256];
    char timestamp[32];
    time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    strftime(timestamp, sizeof(timestamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    int len = snprintf(header, sizeof(header), "<%d>1 %s %s ismwave - - - ", SYSLOG_PRIORITY, timestamp,
            s->hostname.c_str());
    s->message.assign(header, static_cast<size_t>(len));
    s->message += s->json;
    if (s->message.size() >= SYSLOG_MAX_MESSAGE) {
        size_t size = s->message.size();
        print_logf(LOG_WARNING, "Syslog UDP", "Record of %zu bytes too long for a syslog message, not sent", size);
        return;
    }
    if (!s->usable) {
        print_socket_error("sendto", EDESTADDRREQ);
        return;
    }
    boost::system::error_code ec;
    s->socket.send_to(asio::buffer(s->message), s->destination, 0, ec);
    if (ec) {
        print_socket_error("sendto", ec.value());
    }
}

void data_output_syslog_free(data_output *output)
{
    auto *syslog = reinterpret_cast<data_output_syslog *>(output);
    delete syslog->state;
    delete syslog;
}
} // namespace

data_output *data_output_syslog_create(net_mgr *mgr, int log_level, const char *host, const char *port)
{
    auto *syslog = new (std::nothrow) data_output_syslog{};
    syslog_state *s = syslog ? new (std::nothrow) syslog_state(net_mgr_io(mgr)) : nullptr;
    if (!s) {
        delete syslog;
        low_memory_warning("calloc()", "data_output_syslog_create", __FILE__, 200);
        return nullptr;
    }
    syslog->state = s;
    syslog->output.output_print = data_output_syslog_print;
    syslog->output.output_free = data_output_syslog_free;
    syslog->output.log_level = log_level;

    char name[129] = {};
    gethostname(name, sizeof(name) - 1);
    s->hostname = name;

    // resolved once at start; a name that does not resolve leaves the
    // output without a destination, and every record says so
    udp::resolver resolver(net_mgr_io(mgr));
    boost::system::error_code ec;
    auto results = resolver.resolve(host, port, udp::resolver::address_configured, ec);
    if (ec || results.empty()) {
        print_logf(LOG_ERROR, "datagram_client_open", "%s", ec ? ec.message().c_str() : "no address");
        return &syslog->output;
    }
    s->destination = results.begin()->endpoint();
    s->socket.open(s->destination.protocol(), ec);
    if (ec) {
        print_socket_error("socket", ec.value());
        return &syslog->output;
    }
    s->usable = true;
    return &syslog->output;
}
