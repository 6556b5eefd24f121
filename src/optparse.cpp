// Parsers for option values and key=value lists. They run while options are
// parsed, before anything has started, so an unusable value ends the process
// at once with a message naming the option.
#include "optparse.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "logger.h"

namespace {

// Being noreturn lets callers go on to use a value that is only set when parsing succeeded, and
// the format attribute has the compiler check each argument list against its format string.
[[noreturn]] __attribute__((format(printf, 1, 2))) void value_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(1);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *skip_blanks(const char *p)
{
    while (is_blank(*p)) {
        ++p;
    }
    return p;
}

// strtod also reads "nan", "inf" and "infinity"; none of them is a usable
// frequency, rate or duration, so a number has to start with a digit or a
// decimal point. Returns false when no number starts the text.
bool read_number(const char *str, double *val, const char **end)
{
    const char *p = str;
    // The cast matters because a plain char may be negative, and isspace and isdigit are undefined
    // for negative values other than EOF.
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '.') {
        *end = str;
        return false;
    }
    char *stop = nullptr;
    *val = strtod(str, &stop);
    *end = stop;
    // A lone "." passes the first-character test but strtod consumes nothing, so this still
    // reports failure. An overflowing number such as "1e999" succeeds with infinity, which leaves
    // range checks to the callers.
    return stop != str;
}

// The leading decimal integer as atoi reads it (white space, sign, digits),
// without the undefined behaviour of atoi on overflow: the magnitude stops
// growing just past the int range and *overflow tells the caller.
bool scan_int(const char *str, long long *val, const char **end, bool *overflow)
{
    const char *p = str;
    while (isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The limit is 2147483648, the magnitude of INT_MIN, so "-2147483648" is still in range. The
    // widest intermediate, limit * 10 + 9, fits easily in a long long.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p))) {
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (*p - '0');
        }
        // Digits past the limit are still consumed, so the end pointer lands after the whole
        // number even on overflow.
        ++p;
    }
    *end = p;
    if (p == digits) {
        *val = 0;
        *overflow = false;
        return false;
    }
    if (magnitude > limit) {
        magnitude = limit + 1;
    }
    *val = negative ? -magnitude : magnitude;
    *overflow = *val > INT_MAX || *val < INT_MIN;
    return true;
}

// Flags and levels beyond the int range saturate instead of wrapping, so an
// absurdly large verbosity or interval still means "as much as possible".
int clamp_int(long long val)
{
    if (val > INT_MAX) {
        return INT_MAX;
    }
    if (val < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(val);
}

} // namespace

// The default applies only to a null argument. The listed words give 1, and other text is read as
// a number, so "2" yields 2 and a level can be passed where a flag is accepted.
int atobv(const char *arg, int def)
{
    if (!arg) {
        return def;
    }
    if (!strcasecmp(arg, "true") || !strcasecmp(arg, "yes") || !strcasecmp(arg, "on") || !strcasecmp(arg, "enable")) {
        return 1;
    }
    long long val;
    const char *end;
    bool overflow;
    // The result can be ignored because scan_int stores 0 when there are no digits, which makes
    // "off", "no" and an empty string all mean 0.
    scan_int(arg, &val, &end, &overflow);
    return clamp_int(val);
}

// Unlike atobv, text without a leading number also yields the default. Trailing text is ignored,
// so "12abc" gives 12.
int atoiv(const char *arg, int def)
{
    if (!arg) {
        return def;
    }
    long long val;
    const char *end;
    bool overflow;
    if (!scan_int(arg, &val, &end, &overflow)) {
        return def;
    }
    return clamp_int(val);
}

// Returns 0 on success and -1 on failure, and writes the outputs only on success. With an end
// pointer, trailing text is left for the caller to examine; without one, it makes the parse fail.
int atoi_checked(const char *str, int *out, const char **end)
{
    if (!str) {
        return -1;
    }
    long long val;
    const char *after;
    bool overflow;
    if (!scan_int(str, &val, &after, &overflow) || overflow) {
        return -1;
    }
    if (end) {
        *end = after;
    }
    else if (*after) {
        return -1;
    }
    *out = static_cast<int>(val);
    return 0;
}

// Finds what follows the first field of an argument. "3:opt" yields "opt", while "3,opt" yields
// ",opt" with the comma kept, and plain "3" yields null. The result points into the argument, so
// it lives only as long as that does.
char *arg_param(const char *arg)
{
    if (!arg) {
        return nullptr;
    }
    const char *p = arg;
    while (*p && *p != ':' && *p != ',') {
        ++p;
    }
    if (*p == ':') {
        return const_cast<char *>(p + 1);
    }
    if (*p == ',') {
        return const_cast<char *>(p);
    }
    return nullptr;
}

double arg_float(const char *str, const char *error_hint)
{
    if (!str) {
        value_error("%smissing number argument\n", error_hint);
    }
    if (!*str) {
        value_error("%sempty number argument\n", error_hint);
    }
    // "level=-20" may reach here as "=-20" or with blanks around the "="
    while (is_blank(*str) || *str == '=') {
        ++str;
    }
    double val;
    const char *end;
    // The finite test rejects numbers that overflow a double, since read_number accepts them.
    if (!read_number(str, &val, &end) || !std::isfinite(val)) {
        value_error("%sinvalid number argument (%s)\n", error_hint, str);
    }
    return val;
}

// Reads a count with an optional decimal multiplier, so "250k" gives 250000. The suffix may follow
// blanks and either letter case is accepted, with "m" meaning a million here, unlike the minutes
// of atoi_time.
uint32_t atouint32_metric(const char *str, const char *error_hint)
{
    if (!str) {
        value_error("%smissing number argument\n", error_hint);
    }
    if (!*str) {
        value_error("%sempty number argument\n", error_hint);
    }
    double val;
    const char *end;
    if (!read_number(str, &val, &end)) {
        value_error("%sinvalid number argument (%s)\n", error_hint, str);
    }
    if (val < 0.0) {
        value_error("%snon-negative number argument expected (%f)\n", error_hint, val);
    }

    // Only the suffix letter counts, so "868.3MHz" and "250kS/s" read naturally.
    end = skip_blanks(end);
    switch (*end) {
    case '\0':
        break;
    case 'k':
    case 'K':
        val *= 1e3;
        break;
    case 'M':
    case 'm':
        val *= 1e6;
        break;
    case 'G':
    case 'g':
        val *= 1e9;
        break;
    default:
        value_error("%sunknown number suffix (%s)\n", error_hint, end);
    }

    // The range must be checked before the cast, because converting an out-of-range double to
    // uint32_t is undefined. Infinity fails this test too.
    if (!(val <= 4294967295.0)) {
        value_error("%snumber argument too big (%f)\n", error_hint, val);
    }

    // 433.92M is 433919999.99999994 in binary; the small bias keeps it whole.
    double whole = std::floor(val + 0.00001);
    // For 433.92M the biased floor is 433920000 and the difference is slightly negative, so
    // nothing is printed. A bare "868.3" leaves 0.3, which prints the hint and returns 868.
    double fraction = val - whole;
    if (fraction > 0.00002) {
        fprintf(stderr, "%sdecimal fraction (%f) did you forget k, M, or G suffix?\n", error_hint, fraction);
    }
    return static_cast<uint32_t>(whole);
}

// Sums a sequence of fields into seconds. "1h30m" gives 3600 + 1800 = 5400, and "1:30" gives the
// same. Styles can be mixed: "1d 2:30" gives 86400 + 7200 + 1800 = 95400.
int atoi_time(const char *str, const char *error_hint)
{
    if (!str) {
        value_error("%smissing time argument\n", error_hint);
    }
    if (!*str) {
        value_error("%sempty time argument\n", error_hint);
    }

    double total = 0.0;
    int colons = 0;
    const char *p = str;
    while (*p) {
        double val;
        const char *end;
        if (!read_number(p, &val, &end)) {
            value_error("%sinvalid time argument (%s)\n", error_hint, p);
        }
        p = skip_blanks(end);

        switch (*p) {
        case 'd':
        case 'D':
            total += val * 86400.0;
            break;
        case 'h':
        case 'H':
            total += val * 3600.0;
            break;
        case 'm':
        case 'M':
            total += val * 60.0;
            break;
        case 's':
        case 'S':
            total += val;
            break;
        case ':':
        case '\0':
            // HH:MM[:SS]: each field (and the last one, which has no colon
            // after it) scales one step down; a bare number is seconds
            if (*p == ':' || colons > 0) {
                ++colons;
                if (colons == 1) {
                    total += val * 3600.0;
                }
                else if (colons == 2) {
                    total += val * 60.0;
                }
                else if (colons == 3) {
                    total += val;
                }
                else {
                    value_error("%stoo many colons (use HH:MM[:SS]))\n", error_hint);
                }
            }
            else {
                total += val;
            }
            break;
        default:
            value_error("%sunknown time suffix (%s)\n", error_hint, p);
        }

        // Steps over the suffix or colon, but never past the terminator, which ends the loop.
        if (*p) {
            p = skip_blanks(p + 1);
        }
    }

    // the negated test also catches the NaN of inf - inf
    if (!(total <= 2147483647.0 && total >= -2147483648.0)) {
        value_error("%stime argument too big (%f)\n", error_hint, total);
    }

    // The bias points away from zero on both sides, so a sum just short of a whole second,
    // positive or negative, is not truncated to the previous one.
    double whole = std::trunc(total < 0.0 ? total - 0.00001 : total + 0.00001);
    double fraction = total - whole;
    if (fraction > 0.00002) {
        fprintf(stderr, "%sdecimal fraction (%f) did you forget m, or h suffix?\n", error_hint, fraction);
    }
    return static_cast<int>(whole);
}

namespace {
// A port is a number up to 65535 or a service name. The resolver would take
// a number beyond 65535 modulo 65536, so 99999 would quietly connect to port
// 34463. Port 0 asks a listener for any free port, which it announces; a
// connection to it fails with its own error.
bool port_is_valid(const char *port)
{
    if (isalpha(static_cast<unsigned char>(*port))) {
        return true;
    }
    if (!*port) {
        return false;
    }
    long value = 0;
    for (const char *p = port; *p; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        value = value * 10 + (*p - '0');
        if (value > 65535) {
            return false;
        }
    }
    return true;
}
} // namespace

char *hostport_param(char *param, const char **host, const char **port)
{
    if (!param || !*param) {
        return nullptr;
    }
    // URL-style "//host:port" is accepted as well
    if (param[0] == '/' && param[1] == '/') {
        param += 2;
    }
    if (*param && *param != ':' && *param != ',') {
        if (*param == '[') {
            // an IPv6 literal carries colons of its own, so it is bracketed
            ++param;
            char *close = strchr(param, ']');
            if (!close) {
                value_error("Malformed Ipv6 address!\n");
            }
            *host = param;
            *close = '\0';
            param = close + 1;
        }
        else {
            *host = param;
        }
    }

    char *colon = strchr(param, ':');
    char *comma = strchr(param, ',');
    if (colon && (!comma || colon < comma)) {
        *colon = '\0';
        *port = colon + 1;
    }
    if (comma) {
        *comma = '\0';
    }
    if (colon && (!comma || colon < comma) && !port_is_valid(*port)) {
        value_error("Invalid port \"%s\", expected a number up to 65535!\n", *port);
    }
    return comma ? comma + 1 : nullptr;
}

// Cuts off the next token in place and advances the cursor, which becomes null after the last
// token. Empty tokens are kept: "a,,b" gives "a", "" and "b".
char *asepc(char **stringp, char delim)
{
    if (!stringp || !*stringp) {
        return nullptr;
    }
    char *s = *stringp;
    // strchr would match the terminator for a zero delimiter and the cursor would then move past
    // the end of the string, so that case takes the whole text as one token.
    char *p = delim ? strchr(s, delim) : nullptr;
    if (p) {
        *p = '\0';
        *stringp = p + 1;
    }
    else {
        *stringp = nullptr;
    }
    return s;
}

// Works like asepc, but looks for the delimiter only up to the stop character. With ':' and ','
// the text "a,b:c" comes back whole and the cursor becomes null.
char *asepcb(char **stringp, char delim, char stop)
{
    if (!stringp || !*stringp) {
        return nullptr;
    }
    char *s = *stringp;
    char *p = s;
    while (*p && *p != delim && *p != stop) {
        ++p;
    }
    if (*p && *p == delim) {
        *p = '\0';
        *stringp = p + 1;
    }
    else {
        *stringp = nullptr;
    }
    return s;
}

// Tests whether the list item at the start of the text has the given key, without modifying it.
// The value is null for a bare key; otherwise it points after the "=" and runs on through the rest
// of the list, not just to the next comma.
int kwargs_match(const char *s, const char *key, const char **val)
{
    if (!s || !key) {
        return 0;
    }
    size_t len = strlen(key);
    if (strncmp(s, key, len) != 0) {
        return 0;
    }
    s = skip_blanks(s + len);
    if (*s == '\0' || *s == ',') {
        if (val) {
            *val = nullptr;
        }
        return 1;
    }
    if (*s == '=') {
        if (val) {
            *val = s + 1;
        }
        return 1;
    }
    // The key was only a prefix of a longer word, as with "key" against "keys=1".
    return 0;
}

// Moves to the next item for another kwargs_match. After the last item it returns the terminator
// rather than null, so a loop can test for an empty string.
const char *kwargs_skip(const char *s)
{
    if (!s) {
        return nullptr;
    }
    const char *p = strchr(s, ',');
    if (!p) {
        return s + strlen(s);
    }
    while (*p == ',' || is_blank(*p)) {
        ++p;
    }
    return p;
}

// Consumes one item per call, cutting the text in place. "a=1,b" gives key "a" with value "1",
// then key "b" with a null value, then null. An empty item returns an empty key, so only null
// means the end.
char *getkwargs(char **s, char **key, char **val)
{
    char *item = asepc(s, ',');
    if (!item) {
        return nullptr;
    }
    // Only the first "=" splits, so "a=b=c" has the value "b=c".
    char *k = asepc(&item, '=');
    if (key) {
        *key = k;
    }
    if (val) {
        *val = item;
    }
    return k;
}

char *next_kwarg(char **cursor, char **value)
{
    char *key;
    while (getkwargs(cursor, &key, value)) {
        key = remove_ws(key);
        *value = trim_ws(*value);
        if (*key) {
            return key;
        }
    }
    return nullptr;
}

// The result may start later than the argument, so a caller that owns the buffer must keep the
// original pointer to free it.
char *trim_ws(char *str)
{
    if (!str) {
        return nullptr;
    }
    while (is_ws(*str)) {
        ++str;
    }
    char *end = str + strlen(str);
    while (end > str && is_ws(end[-1])) {
        --end;
    }
    *end = '\0';
    return str;
}

// Compacts in place, which works because the write position never overtakes the read position. "8
// 68 M" becomes "868M".
char *remove_ws(char *str)
{
    if (!str) {
        return nullptr;
    }
    char *out = str;
    for (char *in = str; *in; ++in) {
        if (!is_ws(*in)) {
            *out++ = *in;
        }
    }
    *out = '\0';
    return str;
}

// Returns 0 when the key named a TLS setting and 1 otherwise, so the caller can tell whether the
// key was taken. Only the value pointer is stored, so the text must outlive the options.
int tls_param(tls_opts *tls, const char *key, const char *val)
{
    if (!tls || !key || !*key) {
        return 1;
    }
    struct {
        const char *name;
        const char *tls_opts::*field;
    } const settings[] = {
            {"tls_cert", &tls_opts::tls_cert},
            {"tls_key", &tls_opts::tls_key},
            {"tls_ca_cert", &tls_opts::tls_ca_cert},
            {"tls_cipher_suites", &tls_opts::tls_cipher_suites},
            {"tls_server_name", &tls_opts::tls_server_name},
            {"tls_psk_identity", &tls_opts::tls_psk_identity},
            {"tls_psk_key", &tls_opts::tls_psk_key},
    };
    for (auto const &setting : settings) {
        if (!strcasecmp(key, setting.name)) {
            tls->*setting.field = val;
            return 0;
        }
    }
    return 1;
}

void log_tls_params(const char *source, tls_opts const &tls)
{
    struct {
        const char *label;
        const char *value;
    } const given[] = {
            {"TLS certificate", tls.tls_cert},
            {"TLS key", tls.tls_key},
            {"TLS CA certificate", tls.tls_ca_cert},
            {"TLS cipher suites", tls.tls_cipher_suites},
            {"TLS server name", tls.tls_server_name},
            {"TLS PSK identity", tls.tls_psk_identity},
    };
    for (auto const &g : given) {
        if (g.value) {
            print_logf(LOG_INFO, source, "%s: %s", g.label, g.value);
        }
    }
    if (tls.tls_psk_key) {
        print_log(LOG_INFO, source, "TLS PSK key given");
    }
}
