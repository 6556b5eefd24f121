// InfluxDB output. Lines collect in one buffer while a single request posts
// the previous batch; a batch stays owned until the server answers 2xx. A
// batch that could not be delivered (no connection, a server error) goes
// back in front of the collected lines; what the server refused as bad
// (4xx) is dropped, since it has kept the good lines of the batch.
#include "output_influx.h"

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>
#include <unistd.h>

#include "logger.h"
#include "net_client.h"
#include "optparse.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
// Lines kept for the server at most; past this the oldest quarter goes.
constexpr size_t COLLECT_MAX_BYTES = 8 * 1024 * 1024;
// A server that takes longer than this for one request has failed it.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(10);
// After a failed request the next one waits this long.
constexpr auto RETRY_DELAY = std::chrono::seconds(1);
// A reply body is read up to this size; only its start is logged.
constexpr size_t REPLY_BODY_MAX = 65536;
// An int, since printf takes the precision of "%.*s" as an int.
constexpr int REPLY_LOG_MAX = 512;

// Names and values in the line protocol keep letters, digits, "-" and ".";
// everything else becomes "_", and a leading "_" (reserved by the server)
// becomes "x".
void make_safe(std::string &text, size_t from)
{
    // Works on the tail of a larger buffer: whatever lies before "from", such as the "," or "="
    // just written, is left alone.
    for (size_t i = from; i < text.size(); ++i) {
        char ch = text[i];
        bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-'
                || ch == '.';
        if (!keep) {
            text[i] = '_';
        }
    }
    // Runs after the replacement, so a leading character that has just become "_" is caught too: "
    // _a" turns into "__a" and then "xxa". An empty tail stays empty.
    for (size_t i = from; i < text.size() && text[i] == '_'; ++i) {
        text[i] = 'x';
    }
}

// Writes a quoted field string. Quotes and backslashes get a backslash in front, and a line break
// is written as two characters, so the text can't end its own quotes or split the line. For
// example, a"b becomes "a\"b" with its outer quotes.
void append_escaped_string(std::string &out, const char *str)
{
    out += '"';
    for (const char *p = str; *p; ++p) {
        switch (*p) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"':
        case '\\':
            out += '\\';
            out += *p;
            break;
        default: out += *p; break;
        }
    }
    out += '"';
}

// Stands in an empty string for a null pointer, so callers can hand the result to string functions
// unchecked. The caller must already have seen that the type is VT_STRING.
const char *string_value(data_record const *d)
{
    return d->value.v_ptr ? static_cast<const char *>(d->value.v_ptr) : "";
}

// An integer or a finite double, written the same in tags and fields; false
// for a value the line protocol has no number for.
bool append_number(std::string &out, data_record const *d)
{
    char num[64];
    if (d->type == VT_INT) {
        // Written without the "i" suffix the line protocol uses for integers, so the server takes
        // it as a float. A field that is an int in one record and a double in the next thus keeps
        // one type.
        snprintf(num, sizeof(num), "%d", d->value.v_int);
    }
    else if (d->type == VT_DOUBLE && std::isfinite(d->value.v_dbl)) {
        // Fixed notation with six decimals: 21.5 becomes 21.500000.
        snprintf(num, sizeof(num), "%f", d->value.v_dbl);
    }
    else {
        return false;
    }
    out += num;
    return true;
}

// A tag value as text; false for a value a tag cannot carry.
bool append_tag_value(std::string &out, data_record const *d)
{
    switch (d->type) {
    case VT_STRING:
        out += string_value(d);
        return true;
    case VT_INT:
    case VT_DOUBLE:
        return append_number(out, d);
    default:
        return false;
    }
}

// A field value; false for one the line protocol cannot carry.
bool append_field_value(std::string &out, data_record *d)
{
    switch (d->type) {
    case VT_INT:
    case VT_DOUBLE:
        return append_number(out, d);
    case VT_STRING:
        append_escaped_string(out, string_value(d));
        return true;
    case VT_ARRAY:
        // The elements are not sent; the field only records that an array was there.
        out += "\"array\"";
        return true;
    case VT_RECORD: {
        // A nested record is rendered as JSON and then stored as one escaped string field. If
        // rendering fails nothing has been appended yet.
        std::string json;
        if (!data_print_jsons_string(static_cast<data_record *>(d->value.v_ptr), json)) {
            return false;
        }
        append_escaped_string(out, json.c_str());
        return true;
    }
    default:
        return false;
    }
}

// Exact, case-sensitive match on the key as the record gives it, before make_safe has changed
// anything.
bool is_one_of(const char *key, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        if (strcmp(key, k) == 0) {
            return true;
        }
    }
    return false;
}

// Seconds since the epoch with an optional fraction, as nanoseconds; false
// for any other time text (a date, a sample position), which the server
// then replaces by the time of arrival.
bool append_timestamp(std::string &out, const char *time_text)
{
    const char *p = time_text;
    // All checks come before the first append, so on false the output is untouched. "2024-01-01"
    // fails because text follows the digits, "12." because the fraction is empty.
    size_t secs = strspn(p, "0123456789");
    if (!secs) {
        return false;
    }
    const char *frac = p + secs;
    size_t frac_len = 0;
    if (*frac == '.') {
        ++frac;
        frac_len = strspn(frac, "0123456789");
        if (!frac_len) {
            return false;
        }
    }
    if (frac[frac_len] != '\0') {
        return false;
    }
    out += ' ';
    out.append(p, secs);
    // Exactly nine fraction digits follow the seconds, padded with zeros or cut: "1700000000.25"
    // becomes 1700000000250000000. Working on the text avoids the rounding a double would bring.
    for (size_t i = 0; i < 9; ++i) {
        out += i < frac_len ? frac[i] : '0';
    }
    return true;
}
} // namespace

// Appends one complete line to lines and returns true, or leaves lines as it was and returns
// false. A record with model "X 1", id 5, temp 21.5 and time "1700000000.5" gives "X_1,id=5
// temp=21.500000 1700000000500000000". Three passes over the record are needed because tags must
// precede fields whatever the order of the keys.
bool influx_format_line(data_record *data, const char *hostname, std::string &lines)
{
    size_t start = lines.size();
    data_record *model = nullptr;
    data_record *time = nullptr;
    // If a key occurs twice, the last one wins.
    for (data_record *d = data; d; d = d->next) {
        if (strcmp(d->key, "model") == 0) {
            model = d;
        }
        else if (strcmp(d->key, "time") == 0) {
            time = d;
        }
    }

    // An empty model, or one of a type that a tag can't carry, falls through to the host-based
    // name, as the line protocol needs a measurement name.
    if (model && append_tag_value(lines, model) && lines.size() > start) {
        make_safe(lines, start);
    }
    else {
        lines.resize(start);
        lines += "ismwave_";
        lines += hostname;
    }

    for (data_record *d = data; d; d = d->next) {
        if (!is_one_of(d->key, {"type", "subtype", "id", "channel", "mic"})) {
            continue;
        }
        // Taken before the comma, so that undoing a tag removes its comma and key as well.
        size_t tag_start = lines.size();
        lines += ',';
        size_t key_start = lines.size();
        lines += d->key;
        make_safe(lines, key_start);
        lines += '=';
        size_t value_start = lines.size();
        // the line protocol has no empty tag values
        if (!append_tag_value(lines, d) || lines.size() == value_start) {
            lines.resize(tag_start);
            continue;
        }
        make_safe(lines, value_start);
    }

    lines += ' ';
    bool any_field = false;
    for (data_record *d = data; d; d = d->next) {
        // Model, time and the tag keys are left out here even if they could not be used above, so
        // an unusable tag does not come back as a field.
        if (is_one_of(d->key, {"model", "time", "type", "subtype", "id", "channel", "mic"})) {
            continue;
        }
        // Also taken before the comma: a field that fails to render is cut off with its separator,
        // and any_field still tells whether the next one needs a comma.
        size_t field_start = lines.size();
        if (any_field) {
            lines += ',';
        }
        size_t key_start = lines.size();
        lines += d->key;
        make_safe(lines, key_start);
        lines += '=';
        if (!append_field_value(lines, d)) {
            lines.resize(field_start);
            continue;
        }
        any_field = true;
    }
    // The line protocol requires at least one field, so the measurement and tags already written
    // are taken back.
    if (!any_field) {
        lines.resize(start);
        return false;
    }

    if (time && time->type == VT_STRING) {
        // The result may be ignored: on false nothing was appended and the line simply ends
        // without a timestamp.
        append_timestamp(lines, string_value(time));
    }
    lines += '\n';
    return true;
}

std::string influx_redact_url(const char *url)
{
    std::string out(url);
    size_t authority = out.find("://");
    authority = authority == std::string::npos ? 0 : authority + 3;
    size_t authority_end = out.find_first_of("/?#", authority);
    if (authority_end == std::string::npos) {
        authority_end = out.size();
    }
    // Searches backwards from the end of the authority, so a password that contains "@" is covered
    // up to the last one, and an "@" in the path or query is not taken for it.
    size_t at = out.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) {
        out.replace(authority, at - authority, "***");
    }
    size_t query = out.find('?');
    if (query == std::string::npos) {
        return out;
    }
    for (size_t pos = query + 1; pos < out.size();) {
        size_t end = out.find_first_of("&#", pos);
        if (end == std::string::npos) {
            end = out.size();
        }
        // A parameter without "=" may find the "=" of a later one; the comparison with end rules
        // that out.
        size_t eq = out.find('=', pos);
        if (eq != std::string::npos && eq < end) {
            std::string name = out.substr(pos, eq - pos);
            if (name == "p" || name == "password" || name == "token") {
                out.replace(eq + 1, end - eq - 1, "***");
                // The replacement changed the length, so end is worked out again: one for "=" and
                // three for the stars put it on the separator that follows.
                end = eq + 4;
            }
        }
        // The scan stops at the fragment, which is not part of the query.
        if (end >= out.size() || out[end] == '#') {
            break;
        }
        pos = end + 1;
    }
    return out;
}

namespace {
// Turns three bytes into four characters, "a:b" into "YTpi". Bytes go through unsigned char
// because a negative char would set the upper bits of v.
std::string base64(std::string_view in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8
                | static_cast<unsigned char>(in[i + 2]);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    // One or two bytes are left over. One gives two characters and "==", two give three characters
    // and "=", so the length stays a multiple of four.
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) {
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        }
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < in.size() ? table[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The parts are copies, so they outlive the parsed text. A missing part is an empty string;
// nothing is percent-decoded.
struct url_parts {
    std::string userinfo;
    std::string host;
    std::string port;
    std::string path;
    std::string query;
};

// scheme://[userinfo@]host[:port][/path][?query][#fragment]
url_parts split_url(std::string_view url)
{
    url_parts parts;
    size_t p = url.find("://");
    p = p == std::string_view::npos || p > url.find_first_of("/?#") ? 0 : p + 3;
    size_t authority_end = url.find_first_of("/?#", p);
    if (authority_end == std::string_view::npos) {
        authority_end = url.size();
    }
    std::string_view authority = url.substr(p, authority_end - p);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        // an IPv6 address carries colons of its own
        size_t close = authority.find(']');
        if (close != std::string_view::npos) {
            // Stored without the brackets, as the resolver wants it; the Host header puts them
            // back.
            parts.host = authority.substr(1, close - 1);
            authority.remove_prefix(close + 1);
        }
        else {
            // Without a closing bracket the host stays empty, which the caller reports as a
            // missing host.
            authority = {};
        }
    }
    else {
        size_t colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        // Leaves either nothing or the ":port" part, the same state as after the IPv6 branch, so
        // one check below serves both.
        authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
    }
    if (authority.starts_with(':')) {
        parts.port = authority.substr(1);
    }
    std::string_view rest = url.substr(authority_end);
    if (rest.starts_with('/')) {
        size_t end = rest.find_first_of("?#");
        parts.path = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (rest.starts_with('?')) {
        size_t end = rest.find('#');
        parts.query = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    }
    return parts;
}

// One request at a time goes through send, connect, post and then replied or failed; both end in
// finish, which calls send again for what has collected meanwhile. Each handler holds a shared_ptr
// to the client, so the client outlives the output until the last handler has run, and each checks
// released before it touches anything else.
struct influx_client : std::enable_shared_from_this<influx_client> {
    explicit influx_client(asio::io_context &io)
        : resolver(io), stream(io), retry_timer(io)
    {
    }

    tcp::resolver resolver;
    beast::tcp_stream stream;
    asio::steady_timer retry_timer;
    tcp::resolver::results_type endpoints; // kept after a lookup that worked
    beast::flat_buffer rx;
    http::request<http::string_body> request;
    // A Beast parser handles a single message, so it is built anew for each reply.
    std::optional<http::response_parser<http::string_body>> parser;

    // Set while the output is created and only read afterwards.
    std::string host, port, target, host_header, authorization, logged_url;
    std::string hostname;
    bool tls = false;
    tls_opts tls_settings = {};
    std::string collecting; // lines waiting for the next request
    std::string batch;      // the lines of the request in flight
    // True from send until finish; while it is set, batch belongs to the request and new lines go
    // to collecting.
    bool in_flight = false;
    // Holds back send until the retry timer fires, even if new records arrive.
    bool waiting_retry = false;
    bool released = false;
    // The last error logged, so that an unreachable server is not reported every second.
    int last_conn_status = 0;
    int previous_status = 0;

    void send();
    void connect();
    void post();
    void failed(boost::system::error_code const &ec, const char *what);
    void replied();
    void finish(bool keep_batch);
    void limit_collecting();
};

// Keeps the collected lines within bounds by dropping the oldest whole lines.
void influx_client::limit_collecting()
{
    if (collecting.size() <= COLLECT_MAX_BYTES) {
        return;
    }
    // Looks for the first line end that leaves at most three quarters of the limit. With 8 MiB and
    // 100 bytes collected the search starts at 2 MiB and 100 bytes, leaving just under 6 MiB.
    // Cutting below the limit keeps this from running again for the next record.
    size_t cut = collecting.find('\n', collecting.size() - COLLECT_MAX_BYTES * 3 / 4);
    cut = cut == std::string::npos ? collecting.size() : cut + 1;
    size_t lines = static_cast<size_t>(std::count(collecting.begin(), collecting.begin() + static_cast<std::ptrdiff_t>(cut), '\n'));
    collecting.erase(0, cut);
    print_logf(LOG_WARNING, "InfluxDB", "InfluxDB unreachable for too long: dropped the %zu oldest lines", lines);
}

// May be called at any time: it returns at once if there is nothing to send, a request is running
// or a retry is pending. finish and the retry timer call it again, so no lines are left behind by
// that.
void influx_client::send()
{
    if (released || in_flight || waiting_retry || collecting.empty()) {
        return;
    }
    if (tls) {
        log_tls_params("InfluxDB", tls_settings);
        print_log(LOG_FATAL, "src/output_influx:140", "influxs (TLS) not available");
        exit(1);
    }
    in_flight = true;
    // finish has emptied batch, so the swap hands over the lines without copying and leaves
    // collecting an empty buffer.
    batch.swap(collecting);
    collecting.clear();
    if (endpoints.empty()) {
        auto self = shared_from_this();
        resolver.async_resolve(host, port, [self](boost::system::error_code ec, tcp::resolver::results_type results) {
            if (self->released) {
                return;
            }
            if (ec) {
                self->failed(ec, nullptr);
                return;
            }
            self->endpoints = results;
            self->connect();
        });
    }
    else {
        connect();
    }
}

void influx_client::connect()
{
    auto self = shared_from_this();
    // Set once per request and not renewed by post, so connecting, writing and reading share this
    // one deadline. The name lookup is not covered. When it passes, the pending operation ends
    // with a timeout error and goes to failed.
    stream.expires_after(REQUEST_TIMEOUT);
    stream.async_connect(endpoints, [self](boost::system::error_code ec, tcp::endpoint const &) {
        if (self->released) {
            return;
        }
        if (ec) {
            self->endpoints = {}; // look the name up again next time
            self->failed(ec, nullptr);
            return;
        }
        // After a connection that worked, the next connect error is news again and gets logged.
        self->last_conn_status = 0;
        self->post();
    });
}

void influx_client::post()
{
    // A member, not a local, because async_write uses it until its handler runs. The assignment
    // clears the previous headers and body.
    request = {};
    request.method(http::verb::post);
    request.target(target);
    request.version(11);
    request.set(http::field::host, host_header);
    request.set(http::field::user_agent, "ismwave");
    request.set(http::field::content_type, "text/plain; charset=utf-8");
    // Every request uses a connection of its own, which finish closes.
    request.set(http::field::connection, "close");
    if (!authorization.empty()) {
        request.set(http::field::authorization, authorization);
    }
    // A copy: batch must stay whole so that finish can put it back if the request fails.
    request.body() = batch;
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    request.prepare_payload();

    auto self = shared_from_this();
    http::async_write(stream, request, [self](boost::system::error_code ec, size_t) {
        if (self->released) {
            return;
        }
        if (ec) {
            self->failed(ec, "sending");
            return;
        }
        // Bytes left from an earlier reply must not be read as the start of this one.
        self->rx.clear();
        self->parser.emplace();
        self->parser->body_limit(REPLY_BODY_MAX);
        http::async_read(self->stream, self->rx, *self->parser, [self](boost::system::error_code ec, size_t) {
            if (self->released) {
                return;
            }
            if (ec) {
                self->failed(ec, "reading the reply");
                return;
            }
            self->replied();
        });
    });
}

// No answer: the batch is kept and the next request waits a moment.
void influx_client::failed(boost::system::error_code const &ec, const char *what)
{
    // Repeated connect errors are logged once. An error in sending or reading follows a connect
    // that reset the value to 0, so it is logged each time.
    if (ec.value() != last_conn_status) {
        if (what) {
            print_logf(LOG_WARNING, "InfluxDB", "InfluxDB error %s: %s", what, ec.message().c_str());
        }
        else {
            print_logf(LOG_WARNING, "InfluxDB", "InfluxDB connect error: %s", ec.message().c_str());
        }
        last_conn_status = ec.value();
    }
    finish(true);
}

void influx_client::replied()
{
    auto const &reply = parser->get();
    int status = static_cast<int>(reply.result_int());
    // 204 is the normal answer to a write. Another status is logged when it differs from the one
    // before, and since 204 is remembered too, an error that returns after a success is logged
    // again.
    if (status != 204 && status != previous_status) {
        std::string const &body = reply.body();
        int shown = static_cast<int>(std::min<size_t>(body.size(), REPLY_LOG_MAX));
        print_logf(LOG_WARNING, "InfluxDB", "InfluxDB replied HTTP code: %d with message:\n%.*s", status, shown,
                body.c_str());
    }
    previous_status = status;
    // a server error may pass: the lines are posted again; a refused request
    // would be refused again
    finish(status >= 500 && status <= 599);
}

// Ends the request on all paths, delivered or not, and makes the client ready for the next one.
void influx_client::finish(bool keep_batch)
{
    boost::system::error_code ignored;
    // Errors are ignored because the socket may never have been connected, as after a failed
    // lookup.
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
    in_flight = false;
    if (keep_batch) {
        // The batch holds the older lines, so the newer ones go behind it: batch "a" and
        // collecting "b" become "a", "b". This order also lets limit_collecting drop the oldest
        // from the front.
        batch += collecting;
        collecting.swap(batch);
        limit_collecting();
        // Must be set before the send at the end of this method, which would otherwise post the
        // same lines again without a pause.
        waiting_retry = true;
        retry_timer.expires_after(RETRY_DELAY);
        auto self = shared_from_this();
        retry_timer.async_wait([self](boost::system::error_code ec) {
            if (ec || self->released) {
                return;
            }
            self->waiting_retry = false;
            self->send();
        });
    }
    // After the swap this holds the former contents of collecting, which are already in the joined
    // buffer; left in place, they would be sent twice.
    batch.clear();
    // Goes straight on with lines that arrived during a finished request; returns without effect
    // if a retry is pending.
    send();
}

// Reports true until every line has been delivered or dropped; lines waiting for a retry count
// through collecting.
bool influx_busy(void *ctx)
{
    auto *c = static_cast<influx_client *>(ctx);
    return c->in_flight || !c->collecting.empty();
}

// The output must stay the first member: callers hold a pointer to it, and it is cast back to this
// struct.
struct data_output_influx {
    data_output output;
    net_mgr *mgr;
    std::shared_ptr<influx_client> *client;
};

influx_client *client_of(data_output *output)
{
    return reinterpret_cast<data_output_influx *>(output)->client->get();
}

void print_influx_data(data_output *output, data_record *data, const char *)
{
    influx_client *c = client_of(output);
    // Renders straight into the collecting buffer. A record without usable fields leaves it
    // unchanged, so there is nothing to limit or send.
    if (influx_format_line(data, c->hostname.c_str(), c->collecting)) {
        c->limit_collecting();
        c->send();
    }
}

// Records are rendered whole by print_influx_data; these never run for them.
void print_influx_array(data_output *, struct data_array *, const char *)
{
}

void print_influx_string(data_output *, const char *, const char *)
{
}

void print_influx_double(data_output *, double, const char *)
{
}

void print_influx_int(data_output *, int, const char *)
{
}

// Lines not yet delivered are discarded. The manager holds a raw pointer to the client, so it is
// removed there before the client can go away.
void data_output_influx_free(data_output *output)
{
    auto *influx = reinterpret_cast<data_output_influx *>(output);
    influx_client *c = influx->client->get();
    net_mgr_remove_client(influx->mgr, c);
    // handlers still queued on the loop hold the client and find it released
    c->released = true;
    c->resolver.cancel();
    c->retry_timer.cancel();
    c->stream.close();
    // Drops the output's own reference; the client is destroyed here or, if handlers are still
    // pending, with the last of them.
    delete influx->client;
    delete influx;
}

std::string host_name()
{
    // Zeroed and filled to one byte less than its size, so it is terminated even if the name is
    // cut short.
    char name[64] = {};
    gethostname(name, sizeof(name) - 1);
    // Keeps the part before the first dot: "pi.lan" becomes "pi".
    if (char *dot = strchr(name, '.')) {
        *dot = '\0';
    }
    std::string safe = name;
    make_safe(safe, 0);
    return safe;
}
} // namespace

// Expects "url[,key=value...]" in param and changes it in place. A bad URL or an unknown option
// ends the program, so the caller gets a working output or none at all.
data_output *data_output_influx_create(net_mgr *mgr, char *param)
{
    // This allocation yields null on failure while the ones below throw; both cases end as an
    // empty client and one check.
    auto *influx = new (std::nothrow) data_output_influx{};
    std::shared_ptr<influx_client> client;
    try {
        if (influx) {
            influx->client = new std::shared_ptr<influx_client>(std::make_shared<influx_client>(net_mgr_io(mgr)));
            client = *influx->client;
        }
    } catch (std::bad_alloc const &) {
        client = nullptr;
    }
    if (!client) {
        low_memory_fatal("calloc()", "data_output_influx_create", __FILE__, 448);
    }
    influx->mgr = mgr;
    client->hostname = host_name();

    char *opts = strchr(param, ',');
    if (opts) {
        *opts++ = '\0';
    }
    std::string url = param;
    if (url.starts_with("influx")) {
        url.replace(0, 6, "http");
    }
    if (url.starts_with("https")) {
        client->tls = true;
        client->tls_settings.tls_ca_cert = "*";
    }
    url_parts parts = split_url(url);
    if (parts.host.empty() || parts.path.empty() || parts.query.empty()) {
        print_logf(LOG_FATAL, "src/output_influx:481",
                "Invalid URL to InfluxDB specified.%s%s%s Something like \"influx://<host>/write?org=<org>&bucket=<bucket>\" required at least.",
                parts.host.empty() ? " No host specified." : "", parts.path.empty() ? " No path component specified." : "",
                parts.query.empty() ? " No query parameters specified." : "");
        exit(1);
    }
    const char *token = nullptr;
    char *key;
    char *val;
    while ((key = next_kwarg(&opts, &val))) {
        if (!strcasecmp(key, "t") || !strcasecmp(key, "token")) {
            token = val;
        }
        else if (tls_param(&client->tls_settings, key, val) != 0) {
            print_logf(LOG_FATAL, "src/output_influx:502", "Invalid key \"%s\" option.", key);
            exit(1);
        }
    }

    client->logged_url = influx_redact_url(url.c_str());
    print_logf(LOG_CRITICAL, "InfluxDB", "Publishing data to InfluxDB (%s)", client->logged_url.c_str());

    client->host = parts.host;
    // The scheme's default port applies if the URL names none.
    client->port = parts.port.empty() ? (client->tls ? "443" : "80") : parts.port;
    bool ipv6 = parts.host.find(':') != std::string::npos;
    client->host_header = (ipv6 ? "[" + parts.host + "]" : parts.host) + (parts.port.empty() ? "" : ":" + parts.port);
    client->target = parts.path + "?" + parts.query;
    // A token option takes precedence over userinfo in the URL.
    if (token) {
        client->authorization = std::string("Token ") + token;
    }
    else if (!parts.userinfo.empty()) {
        client->authorization = "Basic " + base64(parts.userinfo);
    }

    // Registers a raw pointer, which data_output_influx_free has to take back.
    net_mgr_add_client(mgr, {nullptr, influx_busy, client.get()});
    influx->output.print_data = print_influx_data;
    influx->output.print_array = print_influx_array;
    influx->output.print_string = print_influx_string;
    influx->output.print_double = print_influx_double;
    influx->output.print_int = print_influx_int;
    influx->output.output_free = data_output_influx_free;
    return &influx->output;
}
