#include "optparse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "death_text.h"

namespace {


// Gives a null pointer a printable form, since building a std::string from null is undefined. The
// rejection tables contain null inputs, and the key/value walk uses it to tell a missing value,
// "(null)", from an empty one.
std::string str_or_null(const char *s)
{
    return s ? std::string(s) : std::string("(null)");
}

// The value parsers end the process, so each failing case runs in a child;
// re-executing keeps that safe when other tests of the binary left threads.
// Under an emulator the binary cannot re-execute itself (the host cannot run
// it), but there ctest runs every test in a process of its own, which has
// no such threads, so a plain fork is safe.
class OptparseDeath : public testing::Test {
protected:
    void SetUp() override
    {
#ifndef ISMWAVE_TESTS_EMULATED
        GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    }
};

// Row type shared by the two lenient integer parsers; both return a plain int for whatever text
// they get.
struct int_case {
    const char *text;
    int expected;
};

// The result is not limited to 0 and 1: a leading integer comes back as it is, so "-3" gives -3.
// Words have to match whole, ignoring case, which is why "enabled" gives 0 although "Enable" gives
// 1.
TEST(Optparse, AtobvReadsWordsAndLeadingIntegers)
{
    const int_case cases[] = {
            {"Enable", 1}, {"TRUE", 1}, {"yes", 1}, {"On", 1},
            {"off", 0}, {"none", 0}, {"nan", 0}, {"", 0},
            {"2", 2}, {"-3", -3}, {" 7x", 7}, {"enabled", 0},
            // beyond the int range the value saturates
            {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atobv(c.text, 5), c.expected);
    }
    // The default of 5 is used for null only. An empty string or an unknown word gives 0 instead,
    // as the table shows.
    EXPECT_EQ(atobv(nullptr, 5), 5);
}

// Unlike atobv, text without digits yields the default here, so "abc", "" and a lone "-" all give
// 9. No row parses to 9 by itself, so the fallback can't be mistaken for a parsed value.
TEST(Optparse, AtoivFallsBackToDefaultWithoutDigits)
{
    const int_case cases[] = {
            {"42", 42}, {"-8", -8}, {" 7x", 7}, {"12:60", 12},
            {"abc", 9}, {"", 9}, {"-", 9}, {"inf", 9},
            {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
            {"-2147483649", INT_MIN}, {"123456789012345678901234567890", INT_MAX},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atoiv(c.text, 9), c.expected);
    }
    EXPECT_EQ(atoiv(nullptr, 9), 9);
}

// The strict counterpart of atoiv: 2147483648 is one past INT_MAX and fails instead of saturating.
// Leading blanks are accepted, but without an end pointer even one trailing blank, as in "12 ", is
// an error.
TEST(Optparse, AtoiCheckedRejectsMissingDigitsOverflowAndTrailingText)
{
    struct {
        const char *text;
        int rc;
        int value;
    } const strict[] = {
            {"12", 0, 12}, {" -7", 0, -7}, {"+3", 0, 3},
            {"2147483647", 0, INT_MAX}, {"-2147483648", 0, INT_MIN},
            {"2147483648", -1, 0}, {"-2147483649", -1, 0}, {"99999999999999999999", -1, 0},
            {"", -1, 0}, {"x", -1, 0}, {"-", -1, 0}, {"12:vv", -1, 0}, {"12 ", -1, 0},
    };
    for (auto const &c : strict) {
        SCOPED_TRACE(c.text);
        // A marker no row expects, so the check below can prove that a failed call leaves the
        // output alone.
        int out = 4242;
        EXPECT_EQ(atoi_checked(c.text, &out), c.rc);
        EXPECT_EQ(out, c.rc == 0 ? c.value : 4242);
    }

    // with an end pointer the caller decides what may follow
    const char *text = "12:vv";
    const char *end = nullptr;
    int out = 0;
    ASSERT_EQ(atoi_checked(text, &out, &end), 0);
    EXPECT_EQ(out, 12);
    // Compares addresses, not text: end has to point into the caller's string, at the colon after
    // the two digits.
    EXPECT_EQ(end, text + 2);

    const char *bracketed = "-40]rest";
    ASSERT_EQ(atoi_checked(bracketed, &out, &end), 0);
    EXPECT_EQ(out, -40);
    EXPECT_STREQ(end, "]rest");

    end = nullptr;
    // The bracket would be allowed here because an end pointer is passed, so this failure comes
    // from the overflow alone. The next call fails because no digit precedes the bracket.
    EXPECT_EQ(atoi_checked("4294967296]", &out, &end), -1);
    EXPECT_EQ(atoi_checked("]", &out, &end), -1);
    EXPECT_EQ(atoi_checked(nullptr, &out, &end), -1);
}

// The first colon or comma decides. A colon is skipped, so "csv:out.csv" yields offset 4, while a
// comma stays part of the result, so "kv,v=5" yields offset 2. A trailing colon gives an empty
// string, and no separator at all gives null.
TEST(Optparse, ArgParamFindsTheParameter)
{
    const char *csv = "csv:out.csv";
    EXPECT_EQ(arg_param(csv), csv + 4);
    const char *kv = "kv,v=5";
    EXPECT_EQ(arg_param(kv), kv + 2);
    EXPECT_STREQ(arg_param(kv), ",v=5");
    const char *comma_first = "a,b:c";
    EXPECT_EQ(arg_param(comma_first), comma_first + 1);
    const char *colon_last = "syslog:";
    EXPECT_STREQ(arg_param(colon_last), "");
    EXPECT_EQ(arg_param("json"), nullptr);
    EXPECT_EQ(arg_param(nullptr), nullptr);
    EXPECT_STREQ(arg_param("stats:2:60"), "2:60");
}

// Text after the number is ignored, as in "2.5dB". Exact comparison works because each expected
// value can be represented exactly in binary floating point.
TEST(Optparse, ArgFloatSkipsBlanksAndEquals)
{
    struct {
        const char *text;
        double expected;
    } const cases[] = {
            {"1.5", 1.5}, {"=-20", -20.0}, {" = \t-3.25", -3.25}, {"2.5dB", 2.5}, {".5", 0.5}, {"1e3", 1000.0},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(arg_float(c.text, "-Y level: "), c.expected);
    }
}

// The message shows the text left after blanks and the equals sign are skipped, so "=x" is
// reported as (x). NaN and infinity spellings are refused although strtod-style parsing knows
// them, and 1e999 is refused because it overflows a double.
TEST_F(OptparseDeath, ArgFloatRejectsMissingEmptyAndNonNumbers)
{
    struct {
        const char *text;
        const char *message;
    } const cases[] = {
            {nullptr, "-Y level: missing number argument\n"},
            {"", "-Y level: empty number argument\n"},
            {"abc", "-Y level: invalid number argument (abc)\n"},
            {"=x", "-Y level: invalid number argument (x)\n"},
            {"nan", "-Y level: invalid number argument (nan)\n"},
            {"-inf", "-Y level: invalid number argument (-inf)\n"},
            {"Infinity", "-Y level: invalid number argument (Infinity)\n"},
            {"=+NaN", "-Y level: invalid number argument (+NaN)\n"},
            {"1e999", "-Y level: invalid number argument (1e999)\n"},
            {".", "-Y level: invalid number argument (.)\n"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(str_or_null(c.text));
        EXPECT_EXIT(arg_float(c.text, "-Y level: "), testing::ExitedWithCode(1), exactly(c.message));
    }
}

// Text after a known suffix is ignored, so "868.3MHz" scales by the M. Values such as 433.92 have
// no exact binary form, so the scaled product may miss the whole number slightly; the result still
// has to be exact and free of warnings.
TEST(Optparse, AtoUint32MetricScalesBySuffix)
{
    struct {
        const char *text;
        uint32_t expected;
    } const cases[] = {
            {"250k", 250000}, {"250K", 250000}, {"1.5G", 1500000000}, {"1.5g", 1500000000},
            {"433.92M", 433920000}, {"433.92m", 433920000}, {"868.3MHz", 868300000},
            {"100 k", 100000}, {"100\tk", 100000}, {"1000000", 1000000}, {"0", 0},
            {"4294967295", 4294967295u}, {"4.29G", 4290000000u}, {"  12", 12},
            {"315.005M", 315005000}, {"0.001k", 1},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        // gtest allows one stderr capture at a time, so each start has to be paired with
        // GetCapturedStderr before the next row begins.
        testing::internal::CaptureStderr();
        uint32_t got = atouint32_metric(c.text, "-f: ");
        std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(warning, "");
    }
}

// The fraction is judged after scaling: 1.0001k becomes 1000.1 and warns about 0.1. A tiny
// remainder such as the 0.00001 in 7.00001 is dropped silently, the tolerance that also absorbs
// rounding in scaled values.
TEST(Optparse, AtoUint32MetricWarnsAboutFractionsAndTruncates)
{
    struct {
        const char *text;
        uint32_t expected;
        const char *warning;
    } const cases[] = {
            {"12.5", 12, "-s: decimal fraction (0.500000) did you forget k, M, or G suffix?\n"},
            {"1.0001k", 1000, "-s: decimal fraction (0.100000) did you forget k, M, or G suffix?\n"},
            {"7.00001", 7, ""},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        uint32_t got = atouint32_metric(c.text, "-s: ");
        std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(warning, c.warning);
    }
}

// The messages reveal the order of the checks. "-0.5k" is reported as -0.5, so the sign is tested
// before scaling, while "4.3G" is reported as 4300000000, so the range is tested after it. Here
// 1e999 counts as too big, not as invalid as in arg_float.
TEST_F(OptparseDeath, AtoUint32MetricRejectsBadValues)
{
    struct {
        const char *text;
        const char *message;
    } const cases[] = {
            {nullptr, "-f: missing number argument\n"},
            {"", "-f: empty number argument\n"},
            {"abc", "-f: invalid number argument (abc)\n"},
            {"k100", "-f: invalid number argument (k100)\n"},
            {"nan", "-f: invalid number argument (nan)\n"},
            {"INF", "-f: invalid number argument (INF)\n"},
            {"-infinity", "-f: invalid number argument (-infinity)\n"},
            {"-5", "-f: non-negative number argument expected (-5.000000)\n"},
            {"-0.5k", "-f: non-negative number argument expected (-0.500000)\n"},
            {"5x", "-f: unknown number suffix (x)\n"},
            {"433 Hz", "-f: unknown number suffix (Hz)\n"},
            {"4.3G", "-f: number argument too big (4300000000.000000)\n"},
            {"4294967296", "-f: number argument too big (4294967296.000000)\n"},
            {"1e999", "-f: number argument too big (inf)\n"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(str_or_null(c.text));
        EXPECT_EXIT(atouint32_metric(c.text, "-f: "), testing::ExitedWithCode(1), exactly(c.message));
    }
}

// Parts add up in seconds: 1h23m45s is 3600 + 1380 + 45 = 5025. Two colon fields mean hours and
// minutes, so 12:34 is 43200 + 2040 = 45240, and a third field adds seconds. A last number without
// a suffix counts as seconds, so "1h 30" is 3630. 24855d is the largest whole number of days that
// fits an int.
TEST(Optparse, AtoiTimeReadsSuffixesAndColonFields)
{
    struct {
        const char *text;
        int expected;
    } const cases[] = {
            {"90", 90}, {"1h23m45s", 5025}, {"1H23M45S", 5025}, {"12:34", 45240}, {"1:02:03", 3723},
            {"2d", 172800}, {"2D", 172800}, {"1h 30", 3630}, {"1h 30m", 5400}, {" 5 m ", 300},
            {"1.5m", 90}, {"-5", -5}, {"-1.5h", -5400}, {"0", 0}, {"0:0:7", 7},
            {"24855d", 2147472000}, {"-24855d", -2147472000}, {"2147483647", INT_MAX},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        int got = atoi_time(c.text, "-T: ");
        std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(warning, "");
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(atoi_time("0.5", "-H: "), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "-H: decimal fraction (0.500000) did you forget m, or h suffix?\n");
}

TEST_F(OptparseDeath, AtoiTimeRejectsBadValues)
{
    struct {
        const char *text;
        const char *message;
    } const cases[] = {
            {nullptr, "-T: missing time argument\n"},
            {"", "-T: empty time argument\n"},
            {"abc", "-T: invalid time argument (abc)\n"},
            {"1h x", "-T: invalid time argument (x)\n"},
            {"nan", "-T: invalid time argument (nan)\n"},
            {"1h inf", "-T: invalid time argument (inf)\n"},
            {"-Infinity", "-T: invalid time argument (-Infinity)\n"},
            {"5x", "-T: unknown time suffix (x)\n"},
            {"1 30", "-T: unknown time suffix (30)\n"},
            {"1:2:3:4", "-T: too many colons (use HH:MM[:SS]))\n"},
            {"1:2:3:4:5", "-T: too many colons (use HH:MM[:SS]))\n"},
            {"24856d", "-T: time argument too big (2147558400.000000)\n"},
            {"-24856d", "-T: time argument too big (-2147558400.000000)\n"},
            {"1e308d", "-T: time argument too big (inf)\n"},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(str_or_null(c.text));
        EXPECT_EXIT(atoi_time(c.text, "-T: "), testing::ExitedWithCode(1), exactly(c.message));
    }
    // inf - inf is NaN, which fails every comparison; the sign it prints with
    // depends on the processor, and where multiply and add fuse (arm64) the
    // exact product added to inf leaves inf
    EXPECT_EXIT(atoi_time("1e308d -1e308d", "-T: "), testing::ExitedWithCode(1),
            "^-T: time argument too big \\((-?nan|inf)\\)\n$");
}

// Host and port are overwritten only when the text supplies them, so callers preset their
// defaults. The first comma outside the brackets ends the address, which keeps the colon in
// "host,a=b:c" from starting a port. Brackets and a leading "//" are not part of the host.
TEST(Optparse, HostportParamSplitsInPlace)
{
    struct {
        const char *text;
        const char *host;
        const char *port;
        const char *options;
    } const cases[] = {
            {"[::1]:1514", "::1", "1514", nullptr},
            {"[fe80::1],opt=1", "fe80::1", "default-port", "opt=1"},
            {":8080", "default-host", "8080", nullptr},
            {"//example:1,opt=1", "example", "1", "opt=1"},
            {"example", "example", "default-port", nullptr},
            {"127.0.0.1:1234", "127.0.0.1", "1234", nullptr},
            {",retain=0", "default-host", "default-port", "retain=0"},
            {"host,a=b:c", "host", "default-port", "a=b:c"},
            {"//", "default-host", "default-port", nullptr},
            {"", "default-host", "default-port", nullptr},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        // Copies the literal with its terminator, because the function needs writable text; host,
        // port and options are read while this buffer is still alive.
        std::vector<char> buf(c.text, c.text + strlen(c.text) + 1);
        const char *host = "default-host";
        const char *port = "default-port";
        char *options = hostport_param(buf.data(), &host, &port);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(port, c.port);
        // EXPECT_STREQ treats two null pointers as equal and null as different from "", so this
        // also checks that missing options come back as null.
        EXPECT_STREQ(options, c.options);
    }

    const char *host = "h";
    const char *port = "p";
    EXPECT_EQ(hostport_param(nullptr, &host, &port), nullptr);
    EXPECT_STREQ(host, "h");
    EXPECT_STREQ(port, "p");
}

TEST_F(OptparseDeath, HostportParamRejectsUnclosedIpv6)
{
    char text[] = "[::1:1514";
    const char *host = nullptr;
    const char *port = nullptr;
    EXPECT_EXIT(hostport_param(text, &host, &port), testing::ExitedWithCode(1), exactly("Malformed Ipv6 address!\n"));
}

// The resolver would take 99999 modulo 65536 and use another port.
TEST_F(OptparseDeath, HostportParamRejectsPortsOutsideTheRange)
{
    struct {
        const char *text;
        const char *port;
    } const refused[] = {
            {"127.0.0.1:99999", "99999"}, {"h:65536", "65536"}, {"[::1]:70000,opt=1", "70000"},
            {"h:", ""}, {":-1", "-1"}, {"h:80x,x", "80x"}, {"h:123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (auto const &r : refused) {
        SCOPED_TRACE(r.text);
        std::vector<char> buf(r.text, r.text + strlen(r.text) + 1);
        const char *host = nullptr;
        const char *port = nullptr;
        EXPECT_EXIT(hostport_param(buf.data(), &host, &port), testing::ExitedWithCode(1),
                exactly(std::string("Invalid port \"") + r.port + "\", expected a number up to 65535!\n"));
    }
    // 0 asks a listener for any free port
    for (const char *ok : {"h:0", "h:1", "h:65535", "h:00080", "h:syslog", "h,port=99999"}) {
        SCOPED_TRACE(ok);
        std::vector<char> buf(ok, ok + strlen(ok) + 1);
        const char *host = nullptr;
        const char *port = "514";
        hostport_param(buf.data(), &host, &port);
        EXPECT_STREQ(host, "h");
    }
}

// Collects the fields cut by asepcb when bounded is set, otherwise by asepc, in which case stop is
// unused. The fields are copied into strings because the buffer ends with this function.
std::vector<std::string> split_all(const char *text, char sep, char stop, bool bounded)
{
    std::vector<char> buf(text, text + strlen(text) + 1);
    std::vector<std::string> fields;
    char *cursor = buf.data();
    // The cursor turns null once the last field is taken. After "a," it still points at the empty
    // rest, so a trailing separator yields one more empty field, and empty text yields exactly
    // one.
    while (cursor) {
        char *field = bounded ? asepcb(&cursor, sep, stop) : asepc(&cursor, sep);
        fields.emplace_back(field);
    }
    // A cursor that is already null has to give null again, so a caller may also loop on the
    // returned field.
    char *none = nullptr;
    EXPECT_EQ(bounded ? asepcb(&none, sep, stop) : asepc(&none, sep), nullptr);
    return fields;
}

TEST(Optparse, AsepcAndAsepcbCutFields)
{
    using fields = std::vector<std::string>;
    EXPECT_EQ(split_all("a,b,,c", ',', 0, false), (fields{"a", "b", "", "c"}));
    EXPECT_EQ(split_all("", ',', 0, false), (fields{""}));
    EXPECT_EQ(split_all("a,", ',', 0, false), (fields{"a", ""}));
    // a separator inside a bracketed part is not taken
    EXPECT_EQ(split_all("key:val", ':', '[', true), (fields{"key", "val"}));
    // The search ends at the opening bracket and does not resume after the closing one, so the
    // colon before "e" is not taken either.
    EXPECT_EQ(split_all("a:b[c:d]:e", ':', '[', true), (fields{"a", "b[c:d]:e"}));
    EXPECT_EQ(split_all("[x:y]", ':', '[', true), (fields{"[x:y]"}));
}

// After the name only blanks, "=", "," or the end may follow, and case matters. The value is not
// cut at the next comma: "autolevel=2,auto" gives "2,auto", so the caller has to stop there
// itself.
TEST(Optparse, KwargsMatchNeedsTheWholeName)
{
    struct {
        const char *text;
        const char *key;
        int matched;
        const char *value;
    } const cases[] = {
            {"autolevel", "auto", 0, nullptr},
            {"auto", "auto", 1, nullptr},
            {"auto,level=-3", "auto", 1, nullptr},
            {"autolevel=2,auto", "autolevel", 1, "2,auto"},
            {"level=-20", "level", 1, "-20"},
            {"level \t=5", "level", 1, "5"},
            {"squelch  ,x", "squelch", 1, nullptr},
            {"levelx=5", "level", 0, nullptr},
            {"lev", "level", 0, nullptr},
            {"Level=5", "level", 0, nullptr},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        // A non-null start value shows that a match without "=" really writes null. The value is
        // left unchecked when nothing matched.
        const char *value = "untouched";
        EXPECT_EQ(kwargs_match(c.text, c.key, &value), c.matched);
        if (c.matched) {
            EXPECT_STREQ(value, c.value);
        }
    }
}

// Skips past the next comma and then any further blanks and commas, so "a=1, ,\t b=2" lands on
// "b=2". With nothing left the result is the empty end of the text, not null.
TEST(Optparse, KwargsSkipMovesToTheNextSetting)
{
    struct {
        const char *text;
        const char *rest;
    } const cases[] = {
            {"a=1,b", "b"}, {"a=1, ,\t b=2", "b=2"}, {"a,,c", "c"}, {"a", ""}, {"a=1,", ""}, {"a, \t", ""},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        const char *rest = kwargs_skip(c.text);
        EXPECT_STREQ(rest, c.rest);
        // Proves that the result points into the given text: for "a=1,b" the lengths are 5 and 1,
        // so it has to be text + 4.
        EXPECT_EQ(rest, c.text + strlen(c.text) - strlen(c.rest));
    }
}

// The key ends at the first "=", so "topic=a=b" keeps "a=b" as its value. "retain" has a null
// value while "pass=" has an empty one. An empty item between two commas is returned with an empty
// key and does not end the walk; only a null cursor does.
TEST(Optparse, GetkwargsWalksAList)
{
    char text[] = "user=foo,retain,topic=a=b,,pass=";
    char *cursor = text;
    std::vector<std::pair<std::string, std::string>> items;
    char *key;
    char *val;
    while (getkwargs(&cursor, &key, &val)) {
        items.emplace_back(key, str_or_null(val));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
            {"user", "foo"}, {"retain", "(null)"}, {"topic", "a=b"}, {"", "(null)"}, {"pass", ""},
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(getkwargs(&cursor, &key, &val), nullptr);
}

// trim_ws keeps inner blanks and its result has to be used, since it can start later than the
// buffer. remove_ws closes all gaps and returns the start of the buffer.
TEST(Optparse, TrimAndRemoveWhiteSpace)
{
    struct {
        const char *text;
        const char *trimmed;
        const char *removed;
    } const cases[] = {
            {"  a b \t", "a b", "ab"},
            {"\r\n x\ty \n", "x\ty", "xy"},
            {"plain", "plain", "plain"},
            {" \t\r\n", "", ""},
            {"", "", ""},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> a(c.text, c.text + strlen(c.text) + 1);
        EXPECT_STREQ(trim_ws(a.data()), c.trimmed);
        // A fresh copy, because trim_ws may already have changed the first one.
        std::vector<char> b(c.text, c.text + strlen(c.text) + 1);
        EXPECT_EQ(remove_ws(b.data()), b.data());
        EXPECT_STREQ(b.data(), c.removed);
    }
    EXPECT_EQ(trim_ws(nullptr), nullptr);
    EXPECT_EQ(remove_ws(nullptr), nullptr);
}

// Names match in full and without regard to case, returning 0 when stored and 1 for an unknown or
// null name or a null target. The given pointer itself is stored, so the text has to outlive the
// struct.
TEST(Optparse, TlsParamStoresNamedSettings)
{
    struct {
        const char *key;
        // A pointer to member lets each row name its target field, so the inner loop can check
        // every listed field after each call.
        const char *tls_opts::*field;
    } const cases[] = {
            {"tls_cert", &tls_opts::tls_cert},
            {"TLS_KEY", &tls_opts::tls_key},
            {"tls_ca_cert", &tls_opts::tls_ca_cert},
            {"Tls_Cipher_Suites", &tls_opts::tls_cipher_suites},
            {"tls_server_name", &tls_opts::tls_server_name},
            {"tls_psk_identity", &tls_opts::tls_psk_identity},
            {"tls_psk_key", &tls_opts::tls_psk_key},
    };
    const char *value = "v";
    for (auto const &c : cases) {
        SCOPED_TRACE(c.key);
        tls_opts tls = {};
        EXPECT_EQ(tls_param(&tls, c.key, value), 0);
        // exactly the named field is set, to the very text given
        const tls_opts *const_tls = &tls;
        for (auto const &other : cases) {
            EXPECT_EQ(const_tls->*other.field, other.field == c.field ? value : nullptr) << other.key;
        }
    }

    tls_opts tls = {};
    // Begins with the valid name "tls_cert", so a prefix comparison would wrongly store it; the
    // last check confirms the field stayed null.
    EXPECT_EQ(tls_param(&tls, "tls_certificate", value), 1);
    EXPECT_EQ(tls_param(&tls, "", value), 1);
    EXPECT_EQ(tls_param(&tls, nullptr, value), 1);
    EXPECT_EQ(tls_param(nullptr, "tls_cert", value), 1);
    EXPECT_EQ(tls.tls_cert, nullptr);
}

} // namespace
