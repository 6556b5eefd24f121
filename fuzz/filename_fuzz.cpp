// Reads any text as an input file name, then as option values: host and port
// lists, key=value lists, separated fields, white space and numbers. Each
// parser gets its own copy in a block of exactly the text's size plus the NUL,
// as they write NULs into what they are given, and every pointer they hand
// back must lie inside that copy.
//
// The number parsers end the process on a value they refuse, as options are
// read before anything has started. This target is linked with exit wrapped
// (-Wl,--wrap=exit): while one of them runs, its exit jumps back here, so a
// refused value ends only that call. They keep no objects with destructors
// on the way, so the jump leaves nothing behind.
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileformat.h"
#include "optparse.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf refused_value;
bool catching_exit;

} // namespace

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (catching_exit) {
        catching_exit = false;
        std::longjmp(refused_value, 1);
    }
    __real_exit(status);
}

namespace {

struct text_copy {
    char *text;
    size_t size;

    text_copy(const std::string &s) : text(static_cast<char *>(malloc(s.size() + 1))), size(s.size())
    {
        if (!text) {
            abort();
        }
        memcpy(text, s.data(), size);
        text[size] = '\0';
    }
    ~text_copy() { free(text); }
    text_copy(const text_copy &) = delete;
    text_copy &operator=(const text_copy &) = delete;

    bool holds(const char *p) const { return p >= text && p <= text + size; }
};

void check(bool ok)
{
    if (!ok) {
        __builtin_trap();
    }
}

bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void parse_filename(const std::string &s)
{
    text_copy c(s);
    file_info info{};
    uint32_t format = file_info_parse_filename(&info, c.text);
    check(format == info.format && info.spec == c.text && c.holds(info.path));
    check(file_info_string(&info) != nullptr);
    check(c.holds(file_basename(c.text)));
}

// Runs one call that may refuse its value; true when it did.
template <class F>
bool refuses(F &&call)
{
    catching_exit = true;
    if (setjmp(refused_value) != 0) {
        return true;
    }
    call();
    catching_exit = false;
    return false;
}

void parse_hostport(const std::string &s)
{
    text_copy c(s);
    const char *host = "default-host";
    const char *port = "default-port";
    char *options = nullptr;
    bool refused = refuses([&] { options = hostport_param(c.text, &host, &port); });
    // an IPv6 literal without its closing bracket is refused, and so is a
    // given port that is neither a service name nor a number up to 65535
    size_t start = s.compare(0, 2, "//") == 0 ? 2 : 0;
    bool unclosed = start < s.size() && s[start] == '[' && s.find(']', start) == std::string::npos;
    check(!unclosed || refused);
    if (refused && !unclosed) {
        check(s.find(':', start) != std::string::npos);
    }
    if (!refused && strcmp(port, "default-port") != 0) {
        char *end = nullptr;
        long value = strtol(port, &end, 10);
        check(isalpha(static_cast<unsigned char>(*port)) || (*end == '\0' && isdigit(static_cast<unsigned char>(*port)) && value >= 0 && value <= 65535));
    }
    if (!refused) {
        check(!options || c.holds(options));
        check(strcmp(host, "default-host") == 0 || c.holds(host));
        check(strcmp(port, "default-port") == 0 || c.holds(port));
    }
}

void parse_kwargs(const std::string &s)
{
    text_copy c(s);
    char *cursor = c.text;
    char *key;
    char *val;
    size_t items = 0;
    while (getkwargs(&cursor, &key, &val)) {
        check(c.holds(key) && (!val || c.holds(val)) && (!cursor || c.holds(cursor)));
        check(++items <= c.size + 1);
        // every key names itself, with or without a value after it
        const char *matched = nullptr;
        if (*key) {
            check(kwargs_match(key, key, &matched) == 1 && !matched);
        }
        tls_opts tls{};
        if (tls_param(&tls, key, val) == 0) {
            check(tls.tls_cert == val || tls.tls_key == val || tls.tls_ca_cert == val || tls.tls_cipher_suites == val
                    || tls.tls_server_name == val || tls.tls_psk_identity == val || tls.tls_psk_key == val);
        }
    }

    text_copy d(s);
    size_t settings = 0;
    for (const char *p = d.text; *p; p = kwargs_skip(p)) {
        const char *v = nullptr;
        if (kwargs_match(p, "retain", &v) && v) {
            check(d.holds(v));
        }
        check(++settings <= d.size);
    }
}

void split_fields(const std::string &s)
{
    // the first character picks the separator, the second the stop character
    char delim = s.empty() ? ',' : s[0];
    char stop = s.size() < 2 ? '}' : s[1];
    for (bool bounded : {false, true}) {
        text_copy c(s);
        char *cursor = c.text;
        size_t fields = 0;
        while (char *field = bounded ? asepcb(&cursor, delim, stop) : asepc(&cursor, delim)) {
            check(c.holds(field) && (!cursor || c.holds(cursor)));
            check(++fields <= c.size + 1);
        }
    }
}

void white_space(const std::string &s)
{
    text_copy t(s);
    char *trimmed = trim_ws(t.text);
    size_t len = strlen(trimmed);
    check(t.holds(trimmed) && (len == 0 || (!is_ws(trimmed[0]) && !is_ws(trimmed[len - 1]))));

    text_copy r(s);
    char *removed = remove_ws(r.text);
    check(removed == r.text);
    for (const char *p = removed; *p; ++p) {
        check(!is_ws(*p));
    }
}

void numbers(const std::string &s)
{
    text_copy c(s);
    const char *param = arg_param(c.text);
    check(!param || c.holds(param));
    atobv(c.text, -1);
    atoiv(c.text, -1);
    int out = 0;
    const char *end = nullptr;
    if (atoi_checked(c.text, &out, &end) == 0) {
        check(c.holds(end));
    }
    atoi_checked(c.text, &out);

    double f = 0.0;
    if (!refuses([&] { f = arg_float(c.text, ""); })) {
        check(std::isfinite(f));
    }
    refuses([&] { atouint32_metric(c.text, ""); });
    refuses([&] { atoi_time(c.text, ""); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    // names and option values come as C texts: the first NUL ends them
    const char *chars = reinterpret_cast<const char *>(bytes);
    std::string s(chars, strnlen(chars, size));
    parse_filename(s);
    parse_hostport(s);
    parse_kwargs(s);
    split_fields(s);
    white_space(s);
    numbers(s);
    return 0;
}
