// HTTP server and control commands. The server lives on the program's one
// event loop, which the processing thread polls between blocks, so commands
// read and change the configuration without locks and take effect for the
// next block. Each record is rendered once; the same text is queued for
// every live client, and a client that stops reading is dropped once its
// queue passes the limit, so a stalled browser can neither hold up the
// decoding nor make memory grow.
#include "http_server.h"

#include <utility> // before asio: g++ 12 in C++20 needs std::exchange declared first

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <strings.h>
#include <unistd.h>

#define JSMN_STATIC
#include <jsmn.h>

#include "logger.h"
#include "net_client.h"
#include "r_api.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// --- JSON text helpers ------------------------------------------------------------

namespace {
// The tokenizer's limit: a request needing more tokens does not parse.
constexpr int JSON_MAX_TOKENS = 16;
// Counted in bytes after the percent decoding, not as sent. http_get_var hands back an empty value
// for anything longer, so 99 bytes pass and 100 read as if nothing had been given.
constexpr size_t FORM_VAR_MAX = 99;
// Returned bare, without the "jsonrpc" and "id" members, when a JSON request cannot be read or
// names no command, and by all three entry points when memory runs out.
constexpr const char *INVALID_COMMAND = "{\"error\":\"Invalid command\"}";

// Appends the text as a quoted JSON string. Bytes from 0x80 up pass through unchanged, so invalid
// UTF-8 survives this step; WebSocket messages are repaired later by utf8_repaired.
void append_json_string(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                snprintf(esc, sizeof(esc), "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            }
            else {
                out += c;
            }
        }
    }
    out += '"';
}

// Encodes one code point: the lead byte holds the top bits and each following byte six more. 0xe9
// becomes c3 a9, and 0x20ac becomes e2 82 ac. Nothing is checked here: the caller must have
// replaced lone surrogates and must stay at or below 0x10ffff.
void append_utf8(std::string &out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
    else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
    else {
        out += static_cast<char>(0xf0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The value 0 to 15 of a hex digit in either case, or -1, which callers use to tell a broken
// escape from a valid one.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads exactly four hex digits from pos. On short or malformed input it returns false and leaves
// *out untouched, so a caller may use the value only after true.
bool read_hex4(std::string_view s, size_t pos, unsigned *out)
{
    if (pos + 4 > s.size()) {
        return false;
    }
    unsigned v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        int d = hex_digit(s[i]);
        if (d < 0) {
            return false;
        }
        v = v << 4 | static_cast<unsigned>(d);
    }
    *out = v;
    return true;
}

// The text of a JSON string token with its escapes resolved; an escape that
// is not one is kept as written.
std::string json_unescape(std::string_view s)
{
    std::string out;
    // Unescaping does not make the text longer, so this one reservation is enough for the whole
    // loop.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is copied like an ordinary
        // character.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned cp;
            if (!read_hex4(s, i + 1, &cp)) {
                out += "\\u";
                break;
            }
            // Moves to the last hex digit; the loop's own step then leaves the escape.
            i += 4;
            unsigned low;
            if (cp >= 0xd800 && cp < 0xdc00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u'
                    && read_hex4(s, i + 3, &low) && low >= 0xdc00 && low < 0xe000) {
                // Joins a surrogate pair, each half giving ten bits. For d83d and de00 this is
                // 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. The extra 6 skips the second escape,
                // which has been used up.
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                i += 6;
            }
            else if (cp >= 0xd800 && cp < 0xe000) {
                cp = 0xfffd; // half a pair stands for nothing
            }
            append_utf8(out, cp);
            break;
        }
        default:
            out += '\\';
            out += e;
        }
    }
    return out;
}

// A JSON number, true, false or null, as the primitive id of a request may be.
bool is_json_literal(std::string_view s)
{
    if (s == "true" || s == "false" || s == "null") {
        return true;
    }
    size_t i = 0;
    // Moves i over a run of digits and tells whether there was at least one, which the whole part,
    // the fraction and the exponent each need.
    auto digits = [&] {
        size_t from = i;
        while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        return i > from;
    };
    if (i < s.size() && s[i] == '-') {
        ++i;
    }
    // A leading zero must stand alone: after it, further digits are not consumed, so "01" fails
    // the final length test while "0.5" passes.
    if (i < s.size() && s[i] == '0') {
        ++i;
    }
    else if (!digits()) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    // The whole text has to be used up. "-12.5e3" passes, "12x" does not; id_text relies on this,
    // because what passes is written into the answer without quotes.
    return i == s.size();
}

// Text for a log line or the error stream: control characters as "\xHH".
std::string shown(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (data_char_is_control(c)) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\x%02x", static_cast<unsigned char>(c));
            out += esc;
        }
        else {
            out += c;
        }
    }
    return out;
}

// A WebSocket text frame must be UTF-8, or the browser drops the
// connection; bytes from the air need not be. Invalid sequences become
// U+FFFD. Null when the text is valid as it is.
std::optional<std::string> utf8_repaired(std::string_view s)
{
    // Gives the length of the valid sequence starting at i, or 0 if there is none. A sequence cut
    // off by the end of the text counts as invalid too.
    auto sequence_length = [&s](size_t i) -> size_t {
        auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
        unsigned char c = b(i);
        if (c < 0x80) {
            return 1;
        }
        // c0 and c1 are left out because they could only start overlong forms, and f5 and above
        // because they would lie past U+10FFFF. A continuation byte in the lead position also
        // gives 0.
        size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (!n || i + n > s.size()) {
            return 0;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((b(i + k) & 0xc0) != 0x80) {
                return 0;
            }
        }
        // no overlong forms, surrogates or code points past U+10FFFF
        if ((c == 0xe0 && b(i + 1) < 0xa0) || (c == 0xed && b(i + 1) > 0x9f) || (c == 0xf0 && b(i + 1) < 0x90)
                || (c == 0xf4 && b(i + 1) > 0x8f)) {
            return 0;
        }
        return n;
    };
    // The first pass only looks for a fault, so valid text, the common case, costs no copy. If one
    // is found, the valid part before it is taken over as a block.
    size_t i = 0;
    while (i < s.size()) {
        size_t n = sequence_length(i);
        if (!n) {
            break;
        }
        i += n;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        size_t n = sequence_length(i);
        if (n) {
            out.append(s, i, n);
            i += n;
        }
        else {
            // One replacement per bad byte, then a fresh try at the next. A text ending in e2 82,
            // two bytes of a three-byte sequence, therefore ends in two U+FFFD.
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

// A view into the request itself, without the quotes of a string and with escapes unresolved. The
// text must be the one the tokens were parsed from, and must outlive the view.
std::string_view token_text(std::string_view json, jsmntok_t const &t)
{
    return json.substr(static_cast<size_t>(t.start), static_cast<size_t>(t.end - t.start));
}

// The index after token `i` and everything nested in it.
int skip_token(jsmntok_t const *t, int count, int i)
{
    // Tokens come in the order of the text, so whatever starts before this one ends lies inside
    // it. In {"a":[1,2],"b":3} the array is token 2, and skipping it leads past both numbers to
    // token 5, the key "b".
    int end = t[i].end;
    int j = i + 1;
    while (j < count && t[j].start < end) {
        ++j;
    }
    return j;
}

// The value a string or primitive token stands for, as text.
std::string token_value(std::string_view json, jsmntok_t const &t)
{
    std::string_view text = token_text(json, t);
    return t.type == JSMN_STRING ? json_unescape(text) : std::string(text);
}

// Accepts a number or a string holding one. strtol stops at the first character that does not fit,
// so 1.5 gives 1 and true gives 0, and a value beyond long is clamped to its limit rather than
// wrapped.
long token_long(std::string_view json, jsmntok_t const &t)
{
    std::string text = token_value(json, t);
    return strtol(text.c_str(), nullptr, 10);
}
} // namespace

// --- command execution ------------------------------------------------------------

namespace {
// How append_result is to write the answer. RPC_ERROR doubles as the error code the client sees,
// so its value is part of the protocol.
enum rpc_code {
    RPC_ERROR = -1,
    RPC_STRING = 0,  // text, or null without one
    RPC_JSON = 1,    // text is a JSON value
    RPC_SIGNED = 2,
    RPC_UNSIGNED = 3,
};

// Declared ahead because the request holds a pointer to a function that itself takes a request.
struct rpc_request;
using rpc_response_fn = void (*)(rpc_request *request, int code, const char *text, long value);

// One command in any of the three formats. The answer is written into
// `answer`; the transport sends it.
struct rpc_request {
    // Chosen by the entry point, so that rpc_exec need not know which of the three formats the
    // request came in.
    rpc_response_fn response;
    std::string method;
    // No value means that the JSON request gave no argument, which differs from an empty one:
    // "gain" and "report_meta" are refused without it.
    std::optional<std::string> arg;
    long val = 0; // wide enough for every setting: out-of-range values are refused, not wrapped
    // Written into the answer unquoted and unescaped, so it must have gone through id_text first.
    std::optional<std::string> id; // JSON text, ready to be written
    // Starts out false, so an entry point that forgets to pass the permission on refuses changes
    // instead of allowing them.
    bool may_change = false;
    std::string answer;
};

// Writes the one "error" or "result" member, without the braces, which the callers add with
// whatever else their format needs. Text may be null for an error or a string but not for
// RPC_JSON, which is appended without a check.
void append_result(std::string &out, int code, const char *text, long value)
{
    char num[32];
    switch (code) {
    case RPC_ERROR:
        snprintf(num, sizeof(num), "%d", code);
        out += "\"error\": {\"code\": ";
        out += num;
        out += ", \"message\": ";
        append_json_string(out, text ? text : "");
        out += "}";
        break;
    case RPC_STRING:
        out += "\"result\": ";
        if (text) {
            append_json_string(out, text);
        }
        else {
            out += "null";
        }
        break;
    case RPC_JSON:
        out += "\"result\": ";
        out += text;
        break;
    case RPC_SIGNED:
        snprintf(num, sizeof(num), "%ld", value);
        out += "\"result\": ";
        out += num;
        break;
    default:
        // Reached by RPC_UNSIGNED and by any code not listed above.
        snprintf(num, sizeof(num), "%lu", static_cast<unsigned long>(value));
        out += "\"result\": ";
        out += num;
        break;
    }
}

// The id of the request comes back so that the client can match answer and question; a request
// without a usable id is answered with null.
void rpc_response_jsonrpc(rpc_request *request, int code, const char *text, long value)
{
    std::string &out = request->answer;
    out = "{\"jsonrpc\": \"2.0\", ";
    append_result(out, code, text, value);
    out += ", \"id\": ";
    out += request->id ? *request->id : "null";
    out += "}";
}

// The plain command format: the same member as in JSON-RPC, without version and id. The WebSocket
// format falls back on it for everything that is not already JSON.
void rpc_response_jsoncmd(rpc_request *request, int code, const char *text, long value)
{
    std::string &out = request->answer;
    out = "{";
    append_result(out, code, text, value);
    out += "}";
}

// A JSON result goes over the WebSocket as it is, like a broadcast record.
void rpc_response_ws(rpc_request *request, int code, const char *text, long value)
{
    // Only documents such as the statistics or the protocol list go out bare. A number still gets
    // its envelope, e.g. {"result": 2}.
    if (code == RPC_JSON) {
        request->answer = text;
        return;
    }
    rpc_response_jsoncmd(request, code, text, value);
}

// Renders and releases the record; null when it could not be made.
std::optional<std::string> rendered(data_record *data)
{
    if (!data) {
        return std::nullopt;
    }
    std::string json;
    bool ok = data_print_jsons_string(data, json);
    // Freed before the outcome is looked at, so the record is released on failure as well and
    // callers must not touch it again.
    data_free(data);
    if (!ok) {
        return std::nullopt;
    }
    return json;
}

// Describes one decoder as a record the caller owns. "num" and "def" belong to catalogued
// decoders, as those made at run time have neither a number nor a default state.
data_record *protocol_record(r_decoder const *d, bool catalogued, bool enabled)
{
    int field_count = 0;
    // The field list ends with a null pointer and may be missing altogether; the array below needs
    // its length in advance.
    while (d->fields && d->fields[field_count]) {
        ++field_count;
    }
    data_record *rec = nullptr;
    if (catalogued) {
        rec = data_make("num", "", VT_INT, static_cast<int>(d->protocol_number), nullptr);
        if (!rec) {
            return nullptr;
        }
    }
    // Without a number rec is still null here, and the record begins with "name".
    return data_append(rec,
            "name", "", VT_STRING, d->name ? d->name : "",
            "mod", "", VT_INT, static_cast<int>(d->modulation),
            "short", "", VT_DOUBLE, static_cast<double>(d->short_us),
            "long", "", VT_DOUBLE, static_cast<double>(d->long_us),
            "reset", "", VT_DOUBLE, static_cast<double>(d->reset_us),
            "gap", "", VT_DOUBLE, static_cast<double>(d->gap_us),
            "sync", "", VT_DOUBLE, static_cast<double>(d->sync_us),
            "tolerance", "", VT_DOUBLE, static_cast<double>(d->tolerance_us),
            "fields", "", VT_ARRAY, data_array(field_count, VT_STRING, d->fields),
            "def", "", VT_COND, catalogued, VT_INT, d->disabled == 0,
            "en", "", VT_INT, enabled,
            "verbose", "", VT_INT, d->verbose,
            "verbose_bits", "", VT_INT, d->verbose_bits,
            nullptr);
}

// Builds the whole list in memory and wraps it in one record for rendered() to print and free.
// Null means that some part could not be made.
data_record *protocols_data(r_config *cfg)
{
    // the one walk every protocol list shares: the slots by number, then the
    // decoders made at run time (the flexible ones), which have no number
    std::vector<data_record *> records;
    bool failed = false;
    protocol_entry e;
    // The walk ends when there is no entry for i. Slots below catalogue_size are the numbered
    // ones, and an entry counts as enabled when it has an active decoder.
    for (unsigned i = 0; !failed && protocol_entry_at(cfg, i, &e); ++i) {
        bool const catalogued = i < cfg->catalogue_size;
        data_record *rec = protocol_record(e.decoder, catalogued, e.active != nullptr);
        failed = !rec;
        records.push_back(rec);
    }
    struct data_array *array = failed ? nullptr : data_array(static_cast<int>(records.size()), VT_RECORD, records.data());
    // Until the array exists the records belong to this function and must be freed one by one.
    // Afterwards they are the array's, and freeing them here would release them twice.
    if (!array) {
        for (data_record *rec : records) {
            data_free(rec);
        }
        return nullptr;
    }
    return data_make("protocols", "", VT_ARRAY, array, nullptr);
}

// Needed before a long is narrowed to int: on platforms with a 64-bit long, 4294967297 would
// otherwise turn into 1 and be accepted as a setting.
bool fits_int(long v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// The methods that need may_change. A new setter has to be added here, to the value check and to
// the branches in rpc_exec: left out here it is an unknown method, left out of the check its value
// is invalid, and without a branch it would be taken for report_meta.
bool is_setter(std::string const &m)
{
    static const char *const setters[] = {"hop_interval", "report_meta", "convert", "raw_mode", "verbosity",
            "verbose_bits", "gain", "center_frequency", "ppm_error", "sample_rate"};
    return std::any_of(std::begin(setters), std::end(setters), [&m](const char *s) { return m == s; });
}

// Executes the request's method and calls its response function once.
void rpc_exec(rpc_request *req, r_config *cfg)
{
    // Hands the result to the format's own response function, which fills req->answer.
    auto answer = [req](int code, const char *text, long value = 0) { req->response(req, code, text, value); };
    // Null stands for a record that could not be built or printed. The text is used during the
    // call only, so a temporary will do.
    auto answer_json = [&answer](std::optional<std::string> const &json) {
        if (json) {
            answer(RPC_JSON, json->c_str());
        }
        else {
            answer(RPC_ERROR, "Out of memory");
        }
    };
    std::string const &m = req->method;
    long val = req->val;

    // The order of the tests matters: getters come first and need no permission, then unknown
    // names are turned away, then setters without permission, and only then are argument and value
    // looked at. A refused request has changed nothing.
    if (m.empty()) {
        answer(RPC_ERROR, "Method invalid");
    }
    else if (m == "get_dev_query") {
        answer(RPC_STRING, cfg->dev_query);
    }
    else if (m == "get_dev_info") {
        if (cfg->dev_info) {
            answer(RPC_JSON, cfg->dev_info);
        }
        else {
            answer(RPC_STRING, nullptr);
        }
    }
    else if (m == "get_gain") {
        answer(RPC_STRING, cfg->gain_str);
    }
    else if (m == "get_ppm_error") {
        answer(RPC_SIGNED, nullptr, cfg->ppm_error);
    }
    else if (m == "get_hop_interval") {
        // The first interval only; the full list is part of get_meta.
        answer(RPC_SIGNED, nullptr, cfg->hop_intervals[0]);
    }
    else if (m == "get_center_frequency") {
        answer(RPC_UNSIGNED, nullptr, static_cast<long>(cfg->center_frequency));
    }
    else if (m == "get_sample_rate") {
        answer(RPC_UNSIGNED, nullptr, static_cast<long>(cfg->samp_rate));
    }
    else if (m == "get_grab_mode") {
        answer(RPC_SIGNED, nullptr, cfg->grab_mode);
    }
    else if (m == "get_raw_mode") {
        answer(RPC_SIGNED, nullptr, cfg->raw_mode);
    }
    else if (m == "get_verbosity") {
        answer(RPC_SIGNED, nullptr, cfg->verbosity);
    }
    else if (m == "get_verbose_bits") {
        answer(RPC_SIGNED, nullptr, cfg->verbose_bits);
    }
    else if (m == "get_conversion_mode") {
        answer(RPC_SIGNED, nullptr, cfg->conversion_mode);
    }
    else if (m == "get_stats") {
        answer_json(rendered(create_report_data(cfg, 2)));
    }
    else if (m == "get_meta") {
        answer_json(rendered(meta_data(cfg)));
    }
    else if (m == "get_protocols") {
        answer_json(rendered(protocols_data(cfg)));
    }
    else if (m == "protocol") {
        answer(RPC_STRING, "Ok");
    }
    else if (m == "device") {
        answer(RPC_ERROR, req->arg ? "Not implemented" : "Missing arg");
    }
    else if (!is_setter(m)) {
        answer(RPC_ERROR, "Unknown method");
    }
    else if (!req->may_change) {
        answer(RPC_ERROR, "Forbidden");
    }
    else if ((m == "report_meta" || m == "gain") && !req->arg) {
        answer(RPC_ERROR, "Missing arg");
    }
    else if (m == "gain") {
        // gain takes its text argument and ignores the number, so it is dealt with before the
        // numeric checks.
        set_gain_str(cfg, req->arg->c_str());
        answer(RPC_STRING, "Ok");
    }
    else {
        // every other setter takes the number, checked before anything changes
        bool valid = (m == "hop_interval" && val >= 0 && val <= INT_MAX)
                || (m == "convert" && val >= CONVERT_NATIVE && val <= CONVERT_CUSTOMARY)
                || (m == "raw_mode" && val >= 0 && val <= 3)
                || ((m == "center_frequency" || m == "sample_rate") && val > 0 && val <= static_cast<long>(UINT32_MAX))
                || ((m == "report_meta" || m == "verbosity" || m == "verbose_bits" || m == "ppm_error") && fits_int(val));
        if (!valid) {
            answer(RPC_ERROR, "Invalid value");
            return;
        }
        // Frequency and sample rate may go beyond INT_MAX, for example 3000000000, so their
        // branches take val itself and not this narrowed copy.
        int v = static_cast<int>(val);
        if (m == "hop_interval") {
            cfg->hop_intervals[0] = v;
        }
        else if (m == "convert") {
            cfg->conversion_mode = v;
        }
        else if (m == "raw_mode") {
            cfg->raw_mode = v;
        }
        else if (m == "verbosity") {
            cfg->verbosity = v;
        }
        else if (m == "verbose_bits") {
            cfg->verbose_bits = v;
        }
        else if (m == "center_frequency") {
            set_center_freq(cfg, static_cast<uint32_t>(val));
        }
        else if (m == "ppm_error") {
            set_freq_correction(cfg, v);
        }
        else if (m == "sample_rate") {
            set_sample_rate(cfg, static_cast<uint32_t>(val));
        }
        else { // report_meta
            // The argument is present, as tested above. It picks the setting and val gives its
            // value: "level" with 2 sets report_meta to 2. The three time words carry their
            // meaning themselves and ignore the number; a word not listed acts like "level".
            const char *a = req->arg->c_str();
            if (!strcasecmp(a, "time")) {
                cfg->report_time = REPORT_TIME_DATE;
            }
            else if (!strcasecmp(a, "reltime")) {
                cfg->report_time = REPORT_TIME_SAMPLES;
            }
            else if (!strcasecmp(a, "notime")) {
                cfg->report_time = REPORT_TIME_OFF;
            }
            else if (!strcasecmp(a, "hires")) {
                cfg->report_time_hires = v;
            }
            else if (!strcasecmp(a, "utc")) {
                cfg->report_time_utc = v;
            }
            else if (!strcasecmp(a, "protocol")) {
                cfg->report_protocol = v;
            }
            else if (!strcasecmp(a, "level")) {
                cfg->report_meta = v;
            }
            else if (!strcasecmp(a, "bits")) {
                cfg->verbose_bits = v;
            }
            else if (!strcasecmp(a, "description")) {
                cfg->report_description = v;
            }
            else {
                cfg->report_meta = v;
            }
        }
        answer(RPC_STRING, "Ok");
    }
}

// The id as it goes back: a string re-escaped (it may hold raw control
// characters), a number or literal as written, anything else as a string.
std::string id_text(std::string_view json, jsmntok_t const &t)
{
    std::string out;
    // The token type alone is not enough: the text goes into the answer without quotes, so it must
    // be a complete JSON literal or the answer would not parse.
    if (t.type == JSMN_PRIMITIVE && is_json_literal(token_text(json, t))) {
        out = token_text(json, t);
    }
    else {
        append_json_string(out, token_value(json, t));
    }
    return out;
}

// Tokenizes a request: the token count, or 0 after logging why there is no
// object to read.
int parse_object(std::string_view json, jsmntok_t *tokens, const char *parse_src, const char *object_src)
{
    jsmn_parser parser;
    jsmn_init(&parser);
    // The result counts all tokens, keys and nested values included. A call with version, method,
    // two parameters and id takes 11: the object, four keys, four values and two array elements.
    // Running out of tokens gives a negative count.
    int count = jsmn_parse(&parser, json.data(), json.size(), tokens, JSON_MAX_TOKENS);
    if (count < 0) {
        print_logf(LOG_WARNING, parse_src, "Failed to parse JSON: %d", count);
        return 0;
    }
    if (count == 0 || tokens[0].type != JSMN_OBJECT) {
        print_log(LOG_WARNING, object_src, "Object expected");
        return 0;
    }
    return count;
}
} // namespace

data_record *meta_data(r_config *cfg)
{
    // A copy, because VT_INT arrays are made from int values. Both counts are clamped to the array
    // size, so that a wrong count in the configuration cannot lead past the end.
    int freqs[MAX_FREQS];
    int frequencies = std::clamp(cfg->frequencies, 0, static_cast<int>(MAX_FREQS));
    for (int i = 0; i < frequencies; ++i) {
        freqs[i] = static_cast<int>(cfg->freq_list[i]);
    }
    int hop_times = std::clamp(cfg->hop_times, 0, static_cast<int>(MAX_FREQS));
    return data_make(
            "frequencies", "", VT_ARRAY, data_array(frequencies, VT_INT, freqs),
            "hop_times", "", VT_ARRAY, data_array(hop_times, VT_INT, cfg->hop_intervals),
            "center_frequency", "", VT_INT, static_cast<int>(cfg->center_frequency),
            "duration", "", VT_INT, cfg->duration,
            "samp_rate", "", VT_INT, static_cast<int>(cfg->samp_rate),
            "conversion_mode", "", VT_INT, cfg->conversion_mode,
            "fsk_pulse_detect_mode", "", VT_INT, cfg->fsk_pulse_detect_mode,
            "after_successful_events_flag", "", VT_INT, cfg->after_successful_events_flag,
            "report_meta", "", VT_INT, cfg->report_meta,
            "report_protocol", "", VT_INT, cfg->report_protocol,
            "report_time", "", VT_INT, cfg->report_time,
            "report_time_hires", "", VT_INT, cfg->report_time_hires,
            "report_time_tz", "", VT_INT, cfg->report_time_tz,
            "report_time_utc", "", VT_INT, cfg->report_time_utc,
            "report_description", "", VT_INT, cfg->report_description,
            "report_stats", "", VT_INT, cfg->report_stats,
            "stats_interval", "", VT_INT, cfg->stats_interval,
            nullptr);
}

// Reads {"method": ..., "params": [...], "id": ...} with the members in any order and returns the
// complete answer. Parsing and execution share one try block, so running out of memory at any
// point still gives an answer instead of ending the program.
std::string http_rpc_jsonrpc(r_config *cfg, std::string_view body, bool may_change)
{
    try {
        rpc_request req;
        req.response = rpc_response_jsonrpc;
        req.may_change = may_change;
        bool have_method = false;
        jsmntok_t t[JSON_MAX_TOKENS];
        // After a failed parse the count is 0, the loop does not touch the tokens, and the missing
        // method leads to the invalid-command answer.
        int count = parse_object(body, t, "src/http_server:447", "src/http_server:453");
        // the members of the first object, each a key and its value with what is nested in it
        for (int i = 1; i < count && t[i].start < t[0].end;) {
            jsmntok_t const &key = t[i];
            std::string_view name = token_text(body, key);
            if (key.type != JSMN_STRING || i + 1 >= count) {
                print_logf(LOG_WARNING, "src/http_server:500", "Unexpected key: %s", shown(name).c_str());
                // Something that is not a string cannot be a key, so it is skipped alone and the
                // next token is tried as one.
                i = skip_token(t, count, i);
                continue;
            }
            int v = i + 1;
            jsmntok_t const &value = t[v];
            if (name == "jsonrpc") {
                // the version is not checked
            }
            else if (name == "method") {
                req.method = token_value(body, value);
                have_method = true;
            }
            else if (name == "params") {
                if (value.type == JSMN_ARRAY) {
                    // Strings go to arg and primitives to val whatever their position; of several
                    // of one kind the last wins. ["level", 2] gives arg "level" and val 2.
                    // skip_token steps over nested lists and objects, so their contents are not
                    // mistaken for parameters.
                    for (int e = v + 1, n = 0; e < count && n < value.size; ++n) {
                        if (t[e].type == JSMN_STRING) {
                            req.arg = token_value(body, t[e]);
                        }
                        else if (t[e].type == JSMN_PRIMITIVE) {
                            req.val = token_long(body, t[e]);
                        }
                        e = skip_token(t, count, e);
                    }
                }
            }
            else if (name == "id") {
                // An object or array as id is dropped, and the answer then carries null.
                if (value.type == JSMN_STRING || value.type == JSMN_PRIMITIVE) {
                    req.id = id_text(body, value);
                }
            }
            else {
                print_logf(LOG_WARNING, "src/http_server:500", "Unexpected key: %s", shown(name).c_str());
            }
            i = skip_token(t, count, v);
        }
        // A flag of its own, because an empty method name is a different case: it goes on to
        // rpc_exec, which answers in the JSON-RPC format.
        if (!have_method) {
            return INVALID_COMMAND;
        }
        rpc_exec(&req, cfg);
        return req.answer;
    } catch (std::bad_alloc const &) {
        WARN_MALLOC("jsondup");
        return INVALID_COMMAND;
    }
}

// The form variant: vars is the query string of a GET or the body of another request, such as
// cmd=verbosity&val=2. Variables that are not given stay empty, and an empty val counts as 0.
std::string http_rpc_cmd(r_config *cfg, std::string_view vars, bool may_change)
{
    try {
        std::string cmd;
        std::string arg;
        std::string val;
        http_get_var(vars, "cmd", cmd);
        http_get_var(vars, "arg", arg);
        http_get_var(vars, "val", val);
        rpc_request req;
        req.response = rpc_response_jsoncmd;
        req.may_change = may_change;
        req.method = cmd;
        req.arg = arg;
        req.val = val.empty() ? 0 : strtol(val.c_str(), nullptr, 10);
        fprintf(stderr, "POST Got %s, arg %s, val %s (%u)\n", shown(cmd).c_str(), shown(arg).c_str(),
                shown(val).c_str(), static_cast<unsigned>(req.val));
        rpc_exec(&req, cfg);
        return req.answer;
    } catch (std::bad_alloc const &) {
        WARN_MALLOC("jsondup");
        return INVALID_COMMAND;
    }
}

// Handles one WebSocket message of the form {"cmd": ..., "arg": ..., "val": ...}. The members may
// come in any order, and a repeated one overwrites the earlier.
std::string http_rpc_ws(r_config *cfg, std::string_view frame, bool may_change)
{
    try {
        rpc_request req;
        req.response = rpc_response_ws;
        req.may_change = may_change;
        bool have_cmd = false;
        jsmntok_t t[JSON_MAX_TOKENS];
        int count = parse_object(frame, t, "src/http_server:389", "src/http_server:395");
        for (int i = 1; i < count && t[i].start < t[0].end;) {
            jsmntok_t const &key = t[i];
            std::string_view name = token_text(frame, key);
            // The value must exist as well, since the code below reads the token after the key
            // without another test.
            bool known = key.type == JSMN_STRING && i + 1 < count && (name == "cmd" || name == "arg" || name == "val");
            if (!known) {
                print_logf(LOG_WARNING, "src/http_server:418", "Unexpected key: %s", shown(name).c_str());
                i = skip_token(t, count, i);
                // Only a string key has a value to skip. Without this step the value of an unknown
                // member would be taken for the next key.
                if (key.type == JSMN_STRING && i < count && t[i].start < t[0].end) {
                    i = skip_token(t, count, i); // and its value
                }
                continue;
            }
            jsmntok_t const &value = t[i + 1];
            if (name == "cmd") {
                req.method = token_value(frame, value);
                have_cmd = true;
            }
            else if (name == "arg") {
                req.arg = token_value(frame, value);
            }
            else {
                req.val = token_long(frame, value);
            }
            i = skip_token(t, count, i + 1);
        }
        if (!have_cmd) {
            return INVALID_COMMAND;
        }
        rpc_exec(&req, cfg);
        return req.answer;
    } catch (std::bad_alloc const &) {
        WARN_MALLOC("jsondup");
        return INVALID_COMMAND;
    }
}

// Finds a variable in "a=1&b=2" text, with the name compared without regard to case, and decodes
// it into value. The first match decides. False means not found and leaves value empty; an
// overlong value is emptied too but still returns true.
bool http_get_var(std::string_view vars, const char *name, std::string &value)
{
    value.clear();
    size_t name_len = strlen(name);
    for (size_t pos = 0; pos <= vars.size();) {
        size_t end = vars.find('&', pos);
        if (end == std::string_view::npos) {
            end = vars.size();
        }
        std::string_view pair = vars.substr(pos, end - pos);
        // For the last pair this lands one past the end and stops the loop, also when vars is
        // empty.
        pos = end + 1;
        // The length is tested first, as pair[name_len] would otherwise read past the pair.
        // Requiring "=" right there keeps "value=1" from matching the name "val".
        if (pair.size() <= name_len || pair[name_len] != '=' || strncasecmp(pair.data(), name, name_len) != 0) {
            continue;
        }
        std::string_view raw = pair.substr(name_len + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            // Both digits have to lie within this value. "a%20b+c" becomes "a b c", while the "%"
            // in "50%" has no digits behind it and is kept.
            int high = i + 2 < raw.size() ? hex_digit(raw[i + 1]) : -1;
            int low = i + 2 < raw.size() ? hex_digit(raw[i + 2]) : -1;
            if (raw[i] == '+') {
                value += ' ';
            }
            else if (raw[i] == '%' && high >= 0 && low >= 0) {
                value += static_cast<char>(high << 4 | low);
                i += 2;
            }
            else {
                value += raw[i]; // a "%" without two hex digits stands for itself
            }
        }
        if (value.size() > FORM_VAR_MAX) {
            value.clear();
        }
        return true;
    }
    return false;
}

// Decides in accept() whether a client may change settings without the remote control option. Text
// that is not an address counts as remote.
bool http_peer_is_loopback(const char *address)
{
    boost::system::error_code ec;
    asio::ip::address a = asio::ip::make_address(address, ec);
    if (ec) {
        return false;
    }
    // An IPv6 socket can report an IPv4 client as a mapped address, which the IPv6 loopback test
    // does not recognise, so the IPv4 part is taken out and tested.
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    }
    return a.is_loopback();
}

// --- the server ---------------------------------------------------------------------

namespace {
// One slot stays free, so a new client is sent up to 99 earlier messages.
constexpr size_t HISTORY_SLOTS = 100;
// Going over this is answered with status 431, and going over BODY_MAX with 413; both end the
// connection.
constexpr size_t HEADER_MAX = 16 * 1024;
constexpr size_t BODY_MAX = 64 * 1024;
constexpr size_t WS_MESSAGE_MAX = 64 * 1024;
// A closing connection waits this long for the peer to read its last answer.
constexpr auto LINGER = std::chrono::seconds(2);
// A failed accept (out of descriptors) is tried again after this pause.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
// At shutdown the goodbye has this long to reach the clients.
constexpr int GOODBYE_DRAIN_MS = 1000;

using text_ptr = std::shared_ptr<const std::string>;

// The newest messages, replayed to each new WebSocket client. Of its slots
// one always stays free, so it holds one message less than it has slots.
struct ring_list {
    std::vector<text_ptr> slots;
    size_t head = 0; // the oldest entry
    size_t tail = 0; // the next free slot
    // Cleared by the first push and not set again, since an entry leaves only when a newer one has
    // taken its place.
    bool empty = true;

    // Needs at least two slots: with one, a new message would be dropped again at once, and with
    // none the modulo would divide by zero.
    explicit ring_list(size_t count) : slots(count) {}

    void push(text_ptr text)
    {
        slots[tail] = std::move(text);
        if (empty) {
            head = tail;
            empty = false;
        }
        tail = (tail + 1) % slots.size();
        // The ring is full when tail catches up with head, so the oldest entry goes. With three
        // slots, pushing a, b and c puts c in slot 2 and moves tail to 0; a is released, head
        // becomes 1, and b and c remain.
        if (tail == head) {
            slots[head].reset();
            head = (head + 1) % slots.size();
        }
    }

    template <typename F>
    void each(F f) const
    {
        if (empty) {
            return;
        }
        // Runs from oldest to newest. The callback must not push, as that would move head and tail
        // during the walk.
        for (size_t i = head; i != tail; i = (i + 1) % slots.size()) {
            f(slots[i]);
        }
    }
};

// What a connection has become. It starts as request and changes at most once; broadcast uses it
// to choose the framing and passes over connections still in request.
enum class conn_kind {
    request,        // plain HTTP requests, answered one by one
    websocket,      // after the upgrade handshake
    stream_chunked, // "/events"
    stream_raw,     // "/stream"
};

struct http_server_core;

// One client connection. The core's list and the handler of every pending operation each hold a
// shared pointer, so the object outlives its removal from the list until the last handler has run.
// Those handlers must test closed first, because the socket may be gone by then.
struct http_conn : std::enable_shared_from_this<http_conn> {
    http_conn(std::shared_ptr<http_server_core> c, tcp::socket socket)
        : core(std::move(c)), stream(std::move(socket)), keepalive(stream.get_executor())
    {
    }

    std::shared_ptr<http_server_core> core;
    beast::tcp_stream stream; // moved into `ws` at the upgrade
    std::optional<websocket::stream<beast::tcp_stream>> ws;
    // May hold bytes beyond the request just parsed, such as the start of the next one, so it is
    // kept from request to request and on into the WebSocket phase.
    beast::flat_buffer rx;
    std::optional<http::request_parser<http::string_body>> parser;
    conn_kind kind = conn_kind::request;
    std::string peer;
    // Fixed when the connection is accepted, from the peer's address and the remote control
    // option, and passed along with each command.
    bool may_change = false;

    // Waiting messages, oldest first, including those being written. The texts are shared between
    // clients and must not be changed.
    std::deque<text_ptr> out;
    // The sum of the sizes in out. It has to change together with the queue, since send() measures
    // the client's backlog by it.
    size_t out_bytes = 0;
    size_t in_flight = 0; // entries of `out` that the write in progress sends
    std::vector<asio::const_buffer> gather;
    // One write at a time: overlapping writes on a stream are not allowed, so send() only queues
    // while this is set and on_written() goes on from there.
    bool writing = false;
    bool read_after_write = false;  // the next request is read once the answer is out
    bool close_after_write = false; // the answer is the last thing sent
    bool closing = false;           // a WebSocket close handshake is under way
    // Set by close() and not taken back. The object itself stays in the core's list until the next
    // sweep.
    bool closed = false;

    // Must be declared after stream, because members are initialised in this order and the
    // constructor takes the executor from stream.
    asio::steady_timer keepalive;
    std::chrono::steady_clock::time_point last_sent;
    char discard[512];

    void start() { read_request(); }
    void read_request();
    void on_header(beast::error_code ec);
    void on_body(beast::error_code ec);
    void dispatch();
    void reply(std::string text, bool last);
    void refuse(int status, const char *reason);
    void upgrade();
    void become_stream(bool chunked);
    void read_ws();
    void read_discard();
    void arm_keepalive();
    bool send(text_ptr text);
    void write_next();
    void on_written(beast::error_code ec);
    void finish();
    void linger();
    void close();
    bool origin_allowed(http::request<http::string_body> const &req) const;
};

// The state shared by all connections: configuration, history, client list and the acceptor. It
// holds the connections and they hold it, a cycle that data_output_http_free breaks by clearing
// the list.
struct http_server_core : std::enable_shared_from_this<http_server_core> {
    http_server_core(asio::io_context &io, r_config *c, http_server_options const &o)
        : acceptor(io), accept_retry(io), cfg(c), options(o), history(HISTORY_SLOTS)
    {
    }

    tcp::acceptor acceptor;
    asio::steady_timer accept_retry;
    r_config *cfg;
    data_output *output = nullptr;
    http_server_options options;
    std::vector<std::string> allowed_origins; // lower case, without a trailing "/"
    std::string host_name;                    // this computer's, lower case
    ring_list history;
    std::vector<std::shared_ptr<http_conn>> conns;
    // A count and not a flag, so that loops may nest; sweep() does nothing until the outermost one
    // has ended.
    int iterating = 0; // loops over `conns` running: no removal now
    bool stopping = false; // the goodbye is on its way: nothing may follow it
    // Set once the output is going away. Handlers that run later hold the core but must return
    // without using the configuration or the output.
    bool released = false;

    void accept();
    void sweep();
    void broadcast(std::string text);
    void websocket_ready(http_conn *conn);
    bool names_this_computer(std::string_view host) const;
};

std::string_view sv(beast::string_view s)
{
    return {s.data(), s.size()};
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// scheme://authority of a URL, lower case.
std::string origin_of(std::string_view url)
{
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return lower(url);
    }
    // Without a path, query or fragment the search finds nothing and the whole URL is kept. The
    // scheme's own slashes lie before the start of the search.
    size_t end = url.find_first_of("/?#", scheme_end + 3);
    return lower(url.substr(0, end));
}

// --- connections

void http_conn::read_request()
{
    if (closed) {
        return;
    }
    // A parser takes a single message, so each request gets a new one. rx is left alone, as it may
    // already hold the start of this request.
    parser.emplace();
    parser->header_limit(HEADER_MAX);
    parser->body_limit(BODY_MAX);
    // The limit covers header and body together, as nothing renews it in between. reply, upgrade
    // and become_stream switch it off.
    stream.expires_after(std::chrono::seconds(core->options.idle_timeout_s));
    http::async_read_header(stream, rx, *parser,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
}

// Tells a malformed request, which deserves an answer, from a connection that ended. The two
// exceptions belong to the same error category but only mean that the peer stopped sending,
// between requests or in the middle of one.
bool is_parse_error(beast::error_code const &ec)
{
    return ec.category() == http::make_error_code(http::error::bad_target).category()
            && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

void http_conn::on_header(beast::error_code ec)
{
    if (closed || core->released) {
        return;
    }
    if (ec == http::error::header_limit) {
        refuse(431, "Request Header Fields Too Large");
        return;
    }
    if (ec == http::error::body_limit) {
        refuse(413, "Payload Too Large"); // the Content-Length said so
        return;
    }
    if (ec && is_parse_error(ec)) {
        refuse(400, "Bad Request");
        return;
    }
    if (ec) {
        close(); // the peer left or stayed silent too long
        return;
    }
    auto const &req = parser->get();
    // Comes before the body is considered: an upgrade request goes to the WebSocket code and not
    // to dispatch().
    if (websocket::is_upgrade(req)) {
        upgrade();
        return;
    }
    if (parser->is_done()) {
        dispatch();
        return;
    }
    auto expect = req.find(http::field::expect);
    if (expect != req.end() && beast::iequals(expect->value(), "100-continue")) {
        // Such a client holds its body back until it sees this line. It travels through the normal
        // queue, so the real answer cannot overtake it.
        send(std::make_shared<const std::string>("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    http::async_read(stream, rx, *parser, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_body(ec); });
}

void http_conn::on_body(beast::error_code ec)
{
    if (closed || core->released) {
        return;
    }
    if (ec == http::error::body_limit) {
        refuse(413, "Payload Too Large");
        return;
    }
    if (ec && is_parse_error(ec)) {
        refuse(400, "Bad Request");
        return;
    }
    if (ec) {
        close();
        return;
    }
    dispatch();
}

// Answers with a bare status and gives up the connection. After a parse error the position in the
// byte stream is unknown, so no further request could be read from it.
void http_conn::refuse(int status, const char *reason)
{
    char text[160];
    snprintf(text, sizeof(text), "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, reason);
    reply(text, true);
}

// Queues the answer and notes what on_written() is to do once the queue is empty: end the
// connection or read the next request. Requests are thus handled strictly one after another.
void http_conn::reply(std::string text, bool last)
{
    // The idle limit was meant for reading the request and must not cut off a slow reader of a
    // long answer.
    stream.expires_never();
    if (last) {
        close_after_write = true;
    }
    else {
        read_after_write = true;
    }
    send(std::make_shared<const std::string>(std::move(text)));
}

// A complete response with the body as a single chunk and the closing zero chunk. A body of 22
// bytes is announced as 16, in hex. The body must not be empty, because a chunk of size zero would
// end the response early.
std::string chunked(std::string const &body)
{
    char size[24];
    snprintf(size, sizeof(size), "%zx\r\n", body.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + body + "\r\n0\r\n\r\n";
}

// The answer to any OPTIONS request, whatever its path. It does not grant the commands themselves:
// these still go through origin_allowed when the real request arrives.
const char *const OPTIONS_REPLY =
        "HTTP/1.1 204 No Content\r\n"
        "Content-Length: 0\r\n"
        "Cache-Control: max-age=0, private, must-revalidate\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Expose-Headers:\r\n"
        "Access-Control-Max-Age: 1728000\r\n"
        "Access-Control-Allow-Headers: Authorization,Content-Type,Accept,Origin,User-Agent,DNT,Cache-Control,"
        "X-Mx-ReqToken,Keep-Alive,X-Requested-With,If-Modified-Since,X-CSRF-Token\r\n"
        "Access-Control-Allow-Methods: GET,POST,PUT,PATCH,DELETE,OPTIONS\r\n"
        "\r\n";

// The page loads nothing from elsewhere and may not be framed by another
// site, whose page could otherwise trick a click onto its controls.
const char *const PAGE_HEADERS =
        "Content-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-cache\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "X-Frame-Options: DENY\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";

// The host is text from the client that gets copied into the Location header of the "/ui"
// redirect. Spaces, quotes and line breaks are refused, since a line break there would start a
// header of the client's choosing. An empty host passes.
bool host_text_is_safe(std::string_view host)
{
    return std::all_of(host.begin(), host.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || strchr(".-_:[]%", c);
    });
}

// Routes a complete request by its path, without the query. Each branch queues one answer, except
// "/events" and "/stream", which turn the connection into an endless one.
void http_conn::dispatch()
{
    auto &req = parser->get();
    std::string_view target = sv(req.target());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view{};
    // Taken from the request's version and Connection header: whether this answer ends the
    // connection.
    bool last = !req.keep_alive();

    if (req.method() == http::verb::options) {
        reply(OPTIONS_REPLY, last);
    }
    else if (path == "/") {
        char head[96];
        snprintf(head, sizeof(head), "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n", http_ui_page.size());
        std::string text = std::string(head) + PAGE_HEADERS + "\r\n";
        // HEAD gets the same headers, Content-Length included, but no body.
        if (req.method() != http::verb::head) {
            text += http_ui_page;
        }
        reply(std::move(text), last);
    }
    else if (path == "/ui" && !core->options.ui_url.empty()) {
        // the interface learns from the address which server to connect back to
        std::string_view host = sv(req[http::field::host]);
        if (!host_text_is_safe(host)) {
            refuse(400, "Bad Request");
            return;
        }
        reply("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + core->options.ui_url + "#" + std::string(host)
                        + "\r\nContent-Length: 0\r\n\r\n",
                last);
    }
    else if (path == "/jsonrpc" || path == "/cmd") {
        // Tested before the command runs, as refusing afterwards would come too late for a setter.
        if (!origin_allowed(req)) {
            refuse(403, "Forbidden");
            return;
        }
        std::string answer;
        if (path == "/jsonrpc") {
            answer = http_rpc_jsonrpc(core->cfg, req.body(), may_change);
        }
        else {
            // GET carries the variables in the address, other methods in the body.
            answer = http_rpc_cmd(core->cfg, req.method() == http::verb::get ? query : std::string_view(req.body()), may_change);
        }
        if (core->released) {
            return; // a command cannot end the server, but be sure
        }
        reply(chunked(answer), last);
    }
    else if (path == "/events" || path == "/stream") {
        become_stream(path == "/events");
    }
    else {
        refuse(404, "Not Found");
    }
}

// The browser names the page's origin on WebSocket upgrades and on commands
// sent by script; a page of another site must not retune the receiver. A
// request without one comes from a program, or is a plain link or image
// that the browser marks as cross-site.
bool http_conn::origin_allowed(http::request<http::string_body> const &req) const
{
    auto origin_field = req.find(http::field::origin);
    if (origin_field == req.end()) {
        beast::string_view site = req["Sec-Fetch-Site"];
        return site.empty() || beast::iequals(site, "same-origin") || beast::iequals(site, "none");
    }
    std::string origin = lower(sv(origin_field->value()));
    if (std::find(core->allowed_origins.begin(), core->allowed_origins.end(), origin) != core->allowed_origins.end()) {
        return true;
    }
    // the page this server sent; the host must name this computer, or any
    // site could have its name point here and pass as the server itself
    std::string_view host = sv(req[http::field::host]);
    // The server speaks plain HTTP, so its own page has exactly this origin. Host and Origin both
    // include a port that is not the default, so a page from another port of the same computer
    // does not match.
    return !host.empty() && origin == "http://" + lower(host) && core->names_this_computer(host);
}

bool http_server_core::names_this_computer(std::string_view host) const
{
    std::string h = lower(host);
    // A bracketed host is an IPv6 address. Any literal address is accepted here and below, because
    // there is no name in it that another site could point at this computer.
    if (h.starts_with('[')) {
        size_t close = h.find(']');
        boost::system::error_code ec;
        asio::ip::make_address_v6(h.substr(1, close == std::string::npos ? std::string::npos : close - 1), ec);
        return !ec;
    }
    // Cuts off the port, if there is one.
    h = h.substr(0, h.find(':'));
    boost::system::error_code ec;
    asio::ip::make_address_v4(h, ec);
    if (!ec) {
        return true;
    }
    if (h == "localhost" || h.ends_with(".localhost")) {
        return true;
    }
    std::string short_name = host_name.substr(0, host_name.find('.'));
    // Without the test for an empty name, a failed lookup at startup would let an empty host or
    // ".local" match.
    return !host_name.empty() && (h == host_name || h == short_name || h == short_name + ".local");
}

void http_conn::upgrade()
{
    // Checked while the stream is still in place: after the move below, refuse() would have
    // nothing to write its answer to.
    if (!origin_allowed(parser->get())) {
        refuse(403, "Forbidden");
        return;
    }
    stream.expires_never();
    // From here on stream is an empty shell, and ws having a value is what makes write_next,
    // finish and close use the WebSocket instead.
    ws.emplace(std::move(stream));
    // The WebSocket layer keeps its own time limits, which is why those of the TCP stream were
    // switched off just before.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(30);
    // a peer that vanished without a word is noticed by the unanswered pings
    timeouts.idle_timeout = std::chrono::seconds(std::max(2 * core->options.keepalive_s, 2));
    timeouts.keep_alive_pings = true;
    ws->set_option(timeouts);
    ws->read_message_max(WS_MESSAGE_MAX);
    ws->set_option(websocket::stream_base::decorator(
            [](websocket::response_type &res) { res.set(http::field::server, "ismwave"); }));
    ws->text(true);
    // The handshake reads the request from parser, which must stay as it is until the handler
    // runs. kind is still request meanwhile, so no broadcast can slip in before the handshake
    // answer.
    ws->async_accept(parser->get(), [self = shared_from_this()](beast::error_code ec) {
        if (self->closed || self->core->released) {
            return;
        }
        if (ec || self->core->stopping) {
            self->close();
            return;
        }
        // Set before websocket_ready, which sends the settings as a broadcast: the new client
        // would be passed over otherwise.
        self->kind = conn_kind::websocket;
        self->core->websocket_ready(self.get());
        self->read_ws();
    });
}

void http_conn::read_ws()
{
    ws->async_read(rx, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (self->closed || self->core->released) {
            return;
        }
        if (ec) {
            self->close();
            return;
        }
        auto data = self->rx.cdata();
        std::string_view frame(static_cast<const char *>(data.data()), data.size());
        std::string answer = http_rpc_ws(self->core->cfg, frame, self->may_change);
        // frame points into rx, so the buffer can be emptied only after the command has run. Left
        // undone, the next message would be appended to this one.
        self->rx.consume(self->rx.size());
        if (self->closed || self->core->released) {
            return;
        }
        std::optional<std::string> repaired = utf8_repaired(answer);
        // Commands are answered in the order they arrive, as the next message is read only after
        // this answer has been queued.
        self->send(std::make_shared<const std::string>(repaired ? std::move(*repaired) : std::move(answer)));
        self->read_ws();
    });
}

// Turns the connection into an endless response and does not go back to reading requests. The
// header is queued first, and since kind is set by now, later broadcasts line up behind it.
void http_conn::become_stream(bool is_chunked)
{
    stream.expires_never();
    kind = is_chunked ? conn_kind::stream_chunked : conn_kind::stream_raw;
    send(std::make_shared<const std::string>(is_chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                        : "HTTP/1.1 200 OK\r\n\r\n"));
    last_sent = std::chrono::steady_clock::now();
    arm_keepalive();
    read_discard();
}

// A stream client has nothing more to say: what it sends is read only to
// notice when it goes.
void http_conn::read_discard()
{
    stream.async_read_some(asio::buffer(discard), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (self->closed || self->core->released) {
            return;
        }
        if (ec) {
            self->close();
            return;
        }
        self->read_discard();
    });
}

// A blank line keeps idle connections and proxies alive; records reset the wait.
void http_conn::arm_keepalive()
{
    auto interval = std::chrono::seconds(core->options.keepalive_s);
    // Sending a record only updates last_sent and leaves the timer alone. With an interval of 60 s
    // and a record at 50 s, the timer wakes at 60 s, finds just 10 s gone by and sets itself for
    // 110 s.
    keepalive.expires_at(last_sent + interval);
    keepalive.async_wait([self = shared_from_this(), interval](beast::error_code ec) {
        if (ec || self->closed || self->core->released) {
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - self->last_sent >= interval) {
            static const auto chunk_blank = std::make_shared<const std::string>("2\r\n\r\n\r\n");
            static const auto raw_blank = std::make_shared<const std::string>("\r\n");
            self->send(self->kind == conn_kind::stream_chunked ? chunk_blank : raw_blank);
            self->last_sent = now;
        }
        self->arm_keepalive();
    });
}

// Queues a message; false when the client was dropped for having too much waiting.
bool http_conn::send(text_ptr text)
{
    if (closed) {
        return false;
    }
    // What is being written counts as waiting too. Reaching the limit exactly is allowed; one byte
    // more drops the client with everything still queued.
    if (out_bytes + text->size() > core->options.client_output_max) {
        // posted: this may run in the middle of a broadcast, which the log record would join
        asio::post(keepalive.get_executor(), [c = core, peer = peer, limit = core->options.client_output_max] {
            if (!c->released) {
                print_logf(LOG_WARNING, "HTTP server", "Dropped client %s: more than %zu bytes waiting to be sent",
                        peer.c_str(), limit);
            }
        });
        close();
        return false;
    }
    out_bytes += text->size();
    out.push_back(std::move(text));
    // If a write is under way, on_written() will find the new message in the queue.
    if (!writing) {
        write_next();
    }
    return true;
}

// Starts the next write; the queue must not be empty and no other write may be running. The
// buffers only point into the queued texts, so the entries stay in out until on_written() removes
// them.
void http_conn::write_next()
{
    writing = true;
    auto self = shared_from_this();
    if (ws) {
        // A WebSocket message has its own frame, so these are sent singly and not joined.
        in_flight = 1;
        ws->async_write(asio::buffer(*out.front()), [self](beast::error_code ec, size_t) { self->on_written(ec); });
        return;
    }
    // everything queued for a byte stream goes in one write
    gather.clear();
    // At most 64 entries go into one write; the rest follows when on_written() calls again.
    for (size_t i = 0; i < out.size() && i < 64; ++i) {
        gather.push_back(asio::buffer(*out[i]));
    }
    in_flight = gather.size();
    asio::async_write(stream, gather, [self](beast::error_code ec, size_t) { self->on_written(ec); });
}

void http_conn::on_written(beast::error_code ec)
{
    writing = false;
    if (closed || core->released) {
        return;
    }
    if (ec) {
        close();
        return;
    }
    // Removes just what this write has sent. Messages queued in the meantime stand behind those
    // entries and stay.
    for (; in_flight; --in_flight) {
        out_bytes -= out.front()->size();
        out.pop_front();
    }
    // What is queued comes first, so an answer or goodbye still goes out in full before the
    // connection ends or the next request is read.
    if (!out.empty()) {
        write_next();
    }
    else if (close_after_write) {
        finish();
    }
    else if (read_after_write) {
        read_after_write = false;
        read_request();
    }
}

// Ends the connection once its last message is out: a WebSocket with a
// close frame, a byte stream by ending the sending side and reading until
// the peer closes too (closing at once could reset the connection and cut
// the answer in front of the peer).
void http_conn::finish()
{
    auto self = shared_from_this();
    if (ws) {
        closing = true;
        ws->async_close(websocket::close_code::going_away, [self](beast::error_code) { self->close(); });
        return;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(LINGER);
    linger();
}

void http_conn::linger()
{
    stream.async_read_some(asio::buffer(discard), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (self->closed) {
            return;
        }
        if (ec) {
            self->close(); // the peer closed, or took too long
            return;
        }
        self->linger();
    });
}

// Ends the connection at once, dropping what is queued; calling it again does nothing. It leaves
// the core's list alone, because it can be called from inside a loop over that list.
void http_conn::close()
{
    if (closed) {
        return;
    }
    closed = true;
    keepalive.cancel();
    beast::error_code ignored;
    // After an upgrade the socket lives inside ws.
    tcp::socket &socket = ws ? ws->next_layer().socket() : stream.socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    out.clear();
    out_bytes = 0;
    in_flight = 0;
}

// --- the listening side

void http_server_core::accept()
{
    // Takes one connection and then calls itself for the next. The handler holds the core, so the
    // core cannot vanish while an accept is pending.
    auto self = shared_from_this();
    acceptor.async_accept([self](beast::error_code ec, tcp::socket socket) {
        if (self->released || ec == asio::error::operation_aborted) {
            return;
        }
        if (ec) {
            // out of descriptors, most likely: let connections end first
            self->accept_retry.expires_after(ACCEPT_RETRY);
            self->accept_retry.async_wait([self](beast::error_code wait_ec) {
                if (!wait_ec && !self->released) {
                    self->accept();
                }
            });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored); // records go out as they come
        // If the peer has already gone, this gives the unspecified address. That is not a loopback
        // one, so such a connection gets no rights from its address.
        tcp::endpoint remote = socket.remote_endpoint(ignored);
        auto conn = std::make_shared<http_conn>(self, std::move(socket));
        std::string address = remote.address().to_string();
        conn->may_change = self->options.remote_control || http_peer_is_loopback(address.c_str());
        conn->peer = remote.address().is_v6() ? "[" + address + "]:" + std::to_string(remote.port())
                                              : address + ":" + std::to_string(remote.port());
        self->sweep();
        self->conns.push_back(conn);
        conn->start();
        self->accept();
    });
}

// Forgets closed connections, on each new client and after each broadcast. During a loop over the
// list it must wait, as erasing would shift the entries being visited.
void http_server_core::sweep()
{
    if (!iterating) {
        std::erase_if(conns, [](std::shared_ptr<http_conn> const &c) { return c->closed; });
    }
}

// Sends one record to all clients. Each framing is made when the first client needs it and then
// shared, so many clients cost no more text than one.
void http_server_core::broadcast(std::string text)
{
    auto shared = std::make_shared<const std::string>(std::move(text));
    // The history keeps the text as rendered; utf8_repaired is applied again when it is replayed
    // to a new client.
    history.push(shared);
    text_ptr ws_text;
    text_ptr chunk;
    text_ptr raw;
    auto now = std::chrono::steady_clock::now();
    ++iterating;
    // send() may close a client on the way but does not remove it, so the index stays valid.
    for (size_t i = 0; i < conns.size(); ++i) {
        http_conn *c = conns[i].get();
        if (c->closed) {
            continue;
        }
        switch (c->kind) {
        case conn_kind::websocket:
            if (!ws_text) {
                std::optional<std::string> repaired = utf8_repaired(*shared);
                ws_text = repaired ? std::make_shared<const std::string>(std::move(*repaired)) : shared;
            }
            c->send(ws_text);
            break;
        case conn_kind::stream_chunked:
            if (!chunk) {
                // the text and the line end as two chunks
                char size[24];
                snprintf(size, sizeof(size), "%zx\r\n", shared->size());
                // A record of 22 bytes goes out as size 16, the text, then size 2 and a line end
                // as data. A reader of the decoded stream thus gets one record per line.
                chunk = std::make_shared<const std::string>(size + *shared + "\r\n2\r\n\r\n\r\n");
            }
            c->send(chunk);
            c->last_sent = now;
            break;
        case conn_kind::stream_raw:
            if (!raw) {
                raw = std::make_shared<const std::string>(*shared + "\r\n");
            }
            c->send(raw);
            c->last_sent = now;
            break;
        // This includes a WebSocket whose handshake is not finished; it gets the record from the
        // history later.
        case conn_kind::request:
            break;
        }
    }
    --iterating;
    sweep();
}

// The settings go to every client, the new one included, and join the
// history, which the new client then gets from its oldest entry on.
void http_server_core::websocket_ready(http_conn *conn)
{
    data_record *meta = meta_data(cfg);
    if (meta) {
        // Goes through the output like any other record, which is how it reaches the other clients
        // and the history.
        data_output_print(output, meta);
        data_free(meta);
    }
    history.each([conn](text_ptr const &text) {
        std::optional<std::string> repaired = utf8_repaired(*text);
        conn->send(repaired ? std::make_shared<const std::string>(std::move(*repaired)) : text);
    });
}

// Tells the network manager whether anything is still on its way to a client: a running write, a
// close handshake or a queued message. The shutdown drain depends on it.
bool http_server_busy(void *ctx)
{
    auto *core = static_cast<http_server_core *>(ctx);
    return std::any_of(core->conns.begin(), core->conns.end(),
            [](std::shared_ptr<http_conn> const &c) { return !c->closed && (c->writing || c->closing || !c->out.empty()); });
}

// output must remain the first member: the callbacks receive a pointer to it and cast that back to
// the whole structure.
struct data_output_http {
    data_output output;
    net_mgr *mgr;
    std::shared_ptr<http_server_core> *core;
};

http_server_core *core_of(data_output *output)
{
    return reinterpret_cast<data_output_http *>(output)->core->get();
}

// Renders the record once and passes it on to all clients. After the goodbye nothing more is sent,
// not even log records that arise during the shutdown.
void print_http_data(data_output *output, data_record *data, const char *)
{
    http_server_core *core = core_of(output);
    if (core->stopping) {
        return;
    }
    try {
        std::string text;
        if (!data_print_jsons_string(data, text)) {
            return;
        }
        core->broadcast(std::move(text));
    } catch (std::bad_alloc const &) {
        WARN_MALLOC("print_http_data");
    }
}

// Shuts down in a fixed order: stop accepting, say goodbye, give the clients time to receive it,
// then mark the core released and close what is left.
void data_output_http_free(data_output *output)
{
    auto *http_output = reinterpret_cast<data_output_http *>(output);
    // A shared pointer of its own keeps the core alive to the end of this function, past the
    // deletion of the output's pointer.
    std::shared_ptr<http_server_core> core = *http_output->core;
    core->stopping = true;
    beast::error_code ignored;
    core->acceptor.close(ignored);
    core->accept_retry.cancel();

    static const auto goodbye_ws = std::make_shared<const std::string>("{\"shutdown\":\"goodbye\"}");
    // The text is 22 bytes long, hence 16 in hex. After the line end the zero chunk completes the
    // response, so the client sees a proper end and not a broken transfer.
    static const auto goodbye_chunked =
            std::make_shared<const std::string>("16\r\n{\"shutdown\":\"goodbye\"}\r\n2\r\n\r\n\r\n0\r\n\r\n");
    static const auto goodbye_raw = std::make_shared<const std::string>("{\"shutdown\":\"goodbye\"}\r\n");
    ++core->iterating;
    for (auto const &c : core->conns) {
        if (c->closed) {
            continue;
        }
        // An answer still being written is completed, but no further request is read after it.
        c->read_after_write = false;
        c->close_after_write = true;
        // each is closed once its goodbye or its answer is out
        switch (c->kind) {
        case conn_kind::websocket: c->send(goodbye_ws); break;
        case conn_kind::stream_chunked: c->send(goodbye_chunked); break;
        case conn_kind::stream_raw: c->send(goodbye_raw); break;
        case conn_kind::request:
            // With no answer on its way there is nothing to wait for.
            if (!c->writing) {
                c->close();
            }
            break;
        }
    }
    --core->iterating;
    // Runs before the client is removed from the manager, while http_server_busy can still report
    // unsent goodbyes.
    net_mgr_drain(http_output->mgr, GOODBYE_DRAIN_MS);

    net_mgr_remove_client(http_output->mgr, core.get());
    // handlers still queued on the loop hold the core and find it released
    core->released = true;
    for (auto const &c : core->conns) {
        c->close();
    }
    // Breaks the cycle between the core and its connections.
    core->conns.clear();
    // Lets the handlers of the operations just cancelled run and give up their references.
    net_mgr_poll(http_output->mgr);
    delete http_output->core;
    delete http_output;
}

// Resolves the address, opens the listening socket and starts accepting. Null means that the
// address could not be used, and the reason has been logged.
std::shared_ptr<http_server_core> http_server_start(net_mgr *mgr, const char *host, const char *port, r_config *cfg,
        data_output *output, http_server_options const &options)
{
    auto core = std::make_shared<http_server_core>(net_mgr_io(mgr), cfg, options);
    core->output = output;
    if (!options.ui_url.empty()) {
        core->allowed_origins.push_back(origin_of(options.ui_url));
    }
    for (std::string const &o : options.origins) {
        std::string origin = lower(o);
        // Browsers send an origin without a trailing slash, so a configured one that has it would
        // not match.
        while (origin.ends_with('/')) {
            origin.pop_back();
        }
        core->allowed_origins.push_back(origin);
    }
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    core->host_name = lower(name);

    char address[260];
    // An IPv6 address contains colons itself and needs brackets to be told apart from the port.
    // The text is used for the log only.
    snprintf(address, sizeof(address), strchr(host, ':') ? "[%s]:%s" : "%s:%s", host, port);
    beast::error_code ec;
    tcp::resolver resolver(net_mgr_io(mgr));
    auto endpoints = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (!ec && endpoints.empty()) {
        ec = asio::error::host_not_found;
    }
    if (!ec) {
        // a name may stand for both loopbacks: the IPv4 one reaches every
        // client, as browsers try the other address of a name as well
        tcp::endpoint endpoint = endpoints.begin()->endpoint();
        for (auto const &entry : endpoints) {
            if (entry.endpoint().address().is_v4()) {
                endpoint = entry.endpoint();
                break;
            }
        }
        // Each step runs only if the one before succeeded, so the error reported below is the
        // first one.
        core->acceptor.open(endpoint.protocol(), ec);
        if (!ec) {
            // Allows the port to be bound again right after a restart, while old connections are
            // still waiting to expire.
            core->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        }
        if (!ec) {
            core->acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        }
    }
    if (ec) {
        print_logf(LOG_ERROR, "src/http_server:1131", "Error starting server on address %s: %s", address,
                ec.message().c_str());
        return nullptr;
    }
    print_logf(LOG_NOTICE, "HTTP server", "Serving HTTP-API on address %s, serving %s", address, ".");
    core->accept();
    return core;
}
} // namespace

// Creates the output and starts its server. Lack of memory returns null so that the caller can go
// on, but an address that cannot be served ends the program.
data_output *data_output_http_create(net_mgr *mgr, const char *host, const char *port, r_config *cfg,
        http_server_options const &options)
{
    auto *http_output = new (std::nothrow) data_output_http{};
    if (!http_output) {
        WARN_CALLOC("data_output_http_create");
        return nullptr;
    }
    std::shared_ptr<http_server_core> core;
    try {
        core = http_server_start(mgr, host, port, cfg, &http_output->output, options);
        if (core) {
            // The structure holds a plain pointer to a shared pointer, created here and deleted in
            // data_output_http_free.
            http_output->core = new std::shared_ptr<http_server_core>(core);
        }
    } catch (std::bad_alloc const &) {
        WARN_CALLOC("http_server_start");
        delete http_output;
        return nullptr;
    }
    if (!core) {
        delete http_output;
        exit(1);
    }
    // These fields are filled in after accepting has begun, which works because the handlers run
    // only when the event loop is polled, not from within the start.
    http_output->mgr = mgr;
    http_output->output.print_data = print_http_data;
    http_output->output.output_free = data_output_http_free;
    http_output->output.log_level = LOG_TRACE;
    // The core's address serves as the context for http_server_busy and is also the key by which
    // the entry is removed at shutdown.
    net_mgr_add_client(mgr, {nullptr, http_server_busy, core.get()});
    return &http_output->output;
}

// The backlog of all clients together, in bytes. Closed ones still in the list add nothing, as
// close() sets their count to zero.
size_t http_server_queued_bytes(data_output *output)
{
    size_t total = 0;
    for (auto const &c : core_of(output)->conns) {
        total += c->out_bytes;
    }
    return total;
}
