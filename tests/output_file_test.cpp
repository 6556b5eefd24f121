// JSON lines, key-value console layout and CSV outputs, compared line by
// line. The console layout is checked on a plain stream and on a
// pseudo-terminal, both with and without colour.
#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "data.h"
#include "output_file.h"

namespace {

// Collects what an output writes to its stream.
class MemStream {
public:
    // The stream updates buf and len only when it is flushed or closed, so neither may be read
    // directly after a write; text() flushes first for that reason.
    MemStream() : file(open_memstream(&buf, &len)) {}
    // The stream has to be closed before its buffer is released, because fclose may still write to
    // buf. The memory comes from open_memstream and is the caller's to release with free().
    ~MemStream()
    {
        fclose(file);
        free(buf);
    }
    // Can be called more than once: the flush leaves the stream open, and the result is a copy
    // holding everything written so far.
    std::string text()
    {
        fflush(file);
        return std::string(buf, len);
    }
    FILE *file;

private:
    char *buf = nullptr;
    size_t len = 0;
};

// The separator line the console layout draws above each record.
std::string separator(size_t len)
{
    std::string sep;
    while (sep.size() < len) {
        // Even positions get an underscore and odd ones a space, so separator(5) is "_ _ _". An
        // odd length such as 79 ends in an underscore, an even one such as 320 ends in a space.
        sep += sep.size() % 2 ? ' ' : '_';
    }
    return sep;
}

std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

// --- JSON ---

TEST(JsonOutput, OneObjectPerLine)
{
    MemStream out;
    data_output *json = data_output_json_create(0, out.file);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->log_level, 0);
    int rows[] = {1, 2};
    // Two rules are mixed in here. The VT_FORMAT text is for display, so JSON ignores "%.1f C" and
    // writes 21.500. A string that is itself an object, {"x":1}, is embedded without quotes, while
    // "{x" has no closing brace and stays a quoted string.
    data_record *data = data_make(
            "model", "", VT_STRING, "Acme",
            "id", "", VT_INT, 42,
            "temperature_C", "", VT_FORMAT, "%.1f C", VT_DOUBLE, 21.5,
            "note", "", VT_STRING, "a\tb\"c\\d\r\n",
            "raw", "", VT_STRING, "{\"x\":1}",
            "half", "", VT_STRING, "{x",
            "rows", "", VT_ARRAY, data_array(2, VT_INT, rows),
            "sub", "", VT_RECORD, data_make("a", "", VT_INT, 1, "b", "", VT_DOUBLE, -3.25, nullptr),
            nullptr);
    data_output_print(json, data);
    // A null record still produces a line, the empty object {}, so a reader gets one object per
    // print call.
    data_output_print(json, nullptr);
    data_free(data);
    EXPECT_EQ(out.text(),
            R"({"model" : "Acme", "id" : 42, "temperature_C" : 21.500, "note" : "a\tb\"c\\d\r\n", )"
            R"("raw" : {"x":1}, "half" : "{x", "rows" : [1, 2], "sub" : {"a" : 1, "b" : -3.250}})"
            "\n{}\n");
    data_output_free(json);
}

// A reading a decoder could not compute is no number JSON knows: it is null,
// in the JSON lines and in the compact form the network outputs send.
TEST(JsonOutput, NonFiniteReadingsAreNull)
{
    MemStream out;
    data_output *json = data_output_json_create(0, out.file);
    ASSERT_NE(json, nullptr);
    // Covers not-a-number and both infinities. The finite fourth value shows that null replaces
    // just the affected reading and the rest of the record is kept.
    data_record *data = data_make(
            "a", "", VT_DOUBLE, std::nan(""),
            "b", "", VT_DOUBLE, HUGE_VAL,
            "c", "", VT_DOUBLE, -HUGE_VAL,
            "d", "", VT_DOUBLE, 1.5,
            nullptr);
    data_output_print(json, data);
    EXPECT_EQ(out.text(), "{\"a\" : null, \"b\" : null, \"c\" : null, \"d\" : 1.500}\n");
    char buf[128];
    // The compact form is written to a caller's buffer instead of a stream. It leaves out the
    // spaces around colons and after commas, and prints 1.5 where the line output prints 1.500.
    data_print_jsons(data, buf, sizeof buf);
    EXPECT_STREQ(buf, R"({"a":null,"b":null,"c":null,"d":1.5})");
    data_free(data);
    data_output_free(json);
}

// A device name from a flexible decoder is whatever the user typed: neither
// a brace pair nor a control character may break the JSON line, and no
// output writes a control character raw to a console or file.
TEST(StreamOutputs, HostileStringsStayInTheirValue)
{
    // Builds a fresh record for each of the three outputs, so each one can be freed as soon as it
    // is printed. The model value begins and ends with a brace without being JSON, and the codes
    // value is an object followed by a newline; both must come out as quoted strings in JSON.
    auto make = [] {
        return data_make(
                "model", "", VT_STRING, "{\"}",
                "id", "Id\x01", VT_STRING, "\x1b[31mred\x07\tx",
                "codes", "", VT_STRING, "{\"a\":1}\n",
                nullptr);
    };
    MemStream json_out;
    data_output *json = data_output_json_create(0, json_out.file);
    data_record *data = make();
    data_output_print(json, data);
    data_free(data);
    EXPECT_EQ(json_out.text(), R"({"model" : "{\"}", "id" : "\u001b[31mred\u0007\tx", "codes" : "{\"a\":1}\n"})" "\n");
    data_output_free(json);

    MemStream kv_out;
    data_output *kv = data_output_kv_create(8, kv_out.file);
    data = make();
    data_output_print(kv, data);
    data_free(data);
    // This layout prints labels, so the label's control character is escaped too. Padding counts
    // the escaped text: Id\x01 is six visible characters and gets four spaces to fill the
    // ten-character label column.
    EXPECT_EQ(kv_out.text(), separator(79) + "\n" + "model     : {\"}" + spaces(10) + R"(Id\x01    : \x1b[31mred\x07\x09x)"
                    + "\n" + R"(codes     : {"a":1}\x0a)" + "\n");
    data_output_free(kv);

    MemStream csv_out;
    data_output *csv = data_output_csv_create(0, csv_out.file);
    const char *fields[] = {"model", "id", "codes"};
    data_output_start(csv, fields, 3);
    data = make();
    data_output_print(csv, data);
    data_free(data);
    // The header uses keys, not labels. The trailing newline of the codes value becomes \x0a,
    // which keeps the record on one CSV row.
    EXPECT_EQ(csv_out.text(), "model,id,codes\n" R"({"},\x1b[31mred\x07\x09x,{"a":1}\x0a)" "\n");
    data_output_free(csv);
}

// --- key-value on a plain stream ---

struct KvCase {
    const char *name;
    // A factory instead of a finished record, so a record exists only while its own case runs. It
    // also lets the lambda that returns nullptr stand beside those that return a record.
    std::function<data_record *()> make;
    std::string expected;
};

TEST(KvOutput, PlainStreamLayout)
{
    const std::string sep = separator(79) + "\n"; // width 80 on a stream without a console
    const KvCase cases[] = {
            {"cells, formats and line breaks",
                    [] {
                        // The second and third fields of a line start at offsets 25 and 51. "Model
                        // : Acme-TH" is 19 characters, so 6 spaces follow; "Channel   : 1" is 13,
                        // so 12 follow. The line ends after ID although it has reached only offset
                        // 39. Temperature ends at 70, too close to width 80 for another field, so
                        // Humidity wraps. Its label is longer than ten characters and is printed
                        // whole.
                        return data_make(
                                "model", "Model", VT_STRING, "Acme-TH",
                                "id", "ID", VT_INT, 42,
                                "channel", "Channel", VT_INT, 1,
                                "battery_ok", "Battery", VT_INT, 1,
                                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, 21.5,
                                "humidity", "Humidity", VT_FORMAT, "%u %%", VT_INT, 55,
                                "mic", "Integrity", VT_STRING, "CRC",
                                nullptr);
                    },
                    sep + "Model     : Acme-TH" + spaces(6) + "ID        : 42\n" +
                            "Channel   : 1" + spaces(12) + "Battery   : 1" + spaces(13) + "Temperature: 21.5 C\n" +
                            "Humidity  : 55 %" + spaces(9) + "Integrity : CRC\n"},
            {"nested record, empty labels",
                    [] {
                        // With an empty label the key is shown instead. The nested record begins
                        // on a new line after its own label, and the outer field that follows it
                        // continues on the nested record's last line instead of starting another.
                        return data_make(
                                "enabled", "", VT_INT, 3,
                                "frames", "", VT_RECORD, data_make("count", "", VT_INT, 3, "fsk", "", VT_INT, 0, nullptr),
                                "x", "", VT_DOUBLE, 0.5,
                                nullptr);
                    },
                    sep + "enabled   : 3" + spaces(12) + "frames    : \n" +
                            "count     : 3" + spaces(12) + "fsk       : 0" + spaces(13) + "x         : 0.500\n"},
            {"codes start a line, arrays without brackets",
                    [] {
                        const char *codes[] = {"{4}a", "{8}ff"};
                        return data_make(
                                "model", "", VT_STRING, "M",
                                "codes", "", VT_ARRAY, data_array(2, VT_STRING, codes),
                                nullptr);
                    },
                    sep + "model     : M\n" + "codes     : {4}a, {8}ff\n"},
            {"log message",
                    [] {
                        // A record with src, lvl and msg becomes a bracketed line without a
                        // separator above it. The expected text has no time, lvl or num_rows; the
                        // remaining fields follow below in the normal cell layout.
                        return data_make(
                                "time", "", VT_STRING, "2024-01-01 00:00:00",
                                "src", "", VT_STRING, "Input",
                                "lvl", "", VT_INT, 4,
                                "msg", "", VT_STRING, "Tuned to 433.920MHz.",
                                "num_rows", "", VT_INT, 2,
                                "extra", "", VT_INT, 5,
                                "codes", "", VT_STRING, "{4}a",
                                nullptr);
                    },
                    "[Input] Tuned to 433.920MHz.\nextra     : 5\ncodes     : {4}a\n"},
            {"log message alone",
                    [] { return data_make("src", "", VT_STRING, "SDR", "lvl", "", VT_INT, 2, "msg", "", VT_STRING, "x", nullptr); },
                    "[SDR] x\n"},
            {"src and msg without lvl is no log message",
                    [] { return data_make("src", "", VT_STRING, "SDR", "msg", "", VT_STRING, "x", nullptr); },
                    sep + "src       : SDR" + spaces(10) + "msg       : x\n"},
            {"no record", [] { return nullptr; }, sep + "\n"},
    };
    for (const auto &c : cases) {
        // Adds the case name to failure messages, since the expectations in this loop share the
        // same source lines.
        SCOPED_TRACE(c.name);
        // A new stream and output per case keep one case's text and column position out of the
        // next.
        MemStream out;
        data_output *kv = data_output_kv_create(8, out.file);
        ASSERT_NE(kv, nullptr);
        // The "no record" case yields null here, and that null goes through both the print and the
        // free call. The print is expected to give the separator and an empty line.
        data_record *data = c.make();
        data_output_print(kv, data);
        data_free(data);
        EXPECT_EQ(out.text(), c.expected);
        data_output_free(kv);
    }
}

TEST(KvOutput, ColumnsCarryOverBetweenRecords)
{
    MemStream out;
    data_output *kv = data_output_kv_create(8, out.file);
    // Both records go through one output, so a column position left over from the first would
    // shift or join the second. The loop value is printed to tell the two apart.
    for (int i = 0; i < 2; ++i) {
        data_record *data = data_make("a", "", VT_INT, i, "b", "", VT_INT, i, nullptr);
        data_output_print(kv, data);
        data_free(data);
    }
    // the second record starts at column 0 again
    const std::string sep = separator(79) + "\n";
    EXPECT_EQ(out.text(),
            sep + "a         : 0" + spaces(12) + "b         : 0\n" +
            sep + "a         : 1" + spaces(12) + "b         : 1\n");
    data_output_free(kv);
}

// --- key-value on a pseudo-terminal ---

// A pseudo-terminal whose slave side the outputs write to. The terminal
// layer gives colour only to standard output and the error stream, so the
// colour tests put the slave in place of standard output for a while.
class PtyTest : public ::testing::Test {
protected:
    // A minimal container or chroot may have no /dev/pts; there the tests
    // that need a terminal are skipped, not failed.
    void SetUp() override
    {
        int master, slave;
        // This pair is only a probe and is closed again straight away; open_pty() later opens the
        // one a test uses, with the width that test needs. Skipping in SetUp keeps the test body
        // from running.
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "no pseudo-terminal here: openpty failed: " << strerror(errno);
        }
        close(master);
        close(slave);
    }

    // Has to come before slave_stream() and slave_as_stdout(), which both duplicate slave_. The
    // window size is set as the terminal is opened, so an output created afterwards finds the
    // requested width.
    void open_pty(unsigned short cols)
    {
        winsize ws = {};
        ws.ws_row = 24;
        ws.ws_col = cols;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        termios raw;
        ASSERT_EQ(tcgetattr(slave_, &raw), 0);
        cfmakeraw(&raw); // no "\n" to "\r\n" mapping on the way to the master
        ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
        // Non-blocking reads let read_master() stop when the terminal is drained instead of
        // waiting for more text.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    // Returns the slave side as a stream of its own (not a colour console).
    FILE *slave_stream()
    {
        // The stream gets its own duplicate, so fclose() on it and close() on slave_ each release
        // a different descriptor.
        slave_file_ = fdopen(dup(slave_), "w");
        return slave_file_;
    }

    // Pair with restore_stdout(). TERM is set to the value under test and NO_COLOR is removed, so
    // the settings of the shell that runs the tests cannot change the result.
    void slave_as_stdout(const char *term)
    {
        save_env("TERM", saved_term_, had_term_);
        save_env("NO_COLOR", saved_no_color_, had_no_color_);
        setenv("TERM", term, 1);
        unsetenv("NO_COLOR");
        // Text already buffered by the test framework must reach the real standard output before
        // the descriptor is switched, or it would turn up in read_master().
        fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        dup2(slave_, STDOUT_FILENO);
    }

    // May be called twice: the colour tests call it before their expectations, so that failure
    // messages go to the real output, and TearDown() calls it again. saved_stdout_ doubles as the
    // flag for an active redirection, and at -1 the call does nothing.
    void restore_stdout()
    {
        if (saved_stdout_ < 0) {
            return;
        }
        // Sends what the output left in the buffer to the pseudo-terminal while descriptor 1 still
        // points there.
        fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        saved_stdout_ = -1;
        restore_env("TERM", saved_term_, had_term_);
        restore_env("NO_COLOR", saved_no_color_, had_no_color_);
    }

    std::string read_master()
    {
        std::string text;
        pollfd pfd = {master_, POLLIN, 0};
        // There is no end marker on a terminal, so 20 ms without new data counts as the end. Text
        // longer than one chunk is collected over several rounds.
        while (poll(&pfd, 1, 20) > 0) {
            char chunk[4096];
            ssize_t n = read(master_, chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }

    // Also runs after a skipped or failed test, when some handles were never opened, hence the
    // checks. Standard output is put back first, so a test that stopped early cannot leave it on
    // the terminal.
    void TearDown() override
    {
        restore_stdout();
        if (slave_file_) {
            fclose(slave_file_);
        }
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

private:
    // The flag tells an unset variable from one set to an empty string, which restore_env() must
    // bring back differently. The value is copied because a later setenv() may invalidate the
    // pointer from getenv().
    static void save_env(const char *name, std::string &value, bool &had)
    {
        const char *v = getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void restore_env(const char *name, const std::string &value, bool had)
    {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    // Descriptors start at -1 because 0 is a valid one; TearDown() and restore_stdout() rely on
    // this to see what is open.
    int master_ = -1;
    int slave_ = -1;
    int saved_stdout_ = -1;
    FILE *slave_file_ = nullptr;
    std::string saved_term_, saved_no_color_;
    bool had_term_ = false, had_no_color_ = false;
};

class KvPty : public PtyTest {};

TEST_F(KvPty, NarrowConsolePutsEveryFieldOnItsOwnLine)
{
    // At width 30 a second field would start at offset 25 and have no room, so every field wraps.
    // The separator is one character shorter than the width, here 29.
    open_pty(30);
    FILE *file = slave_stream();
    data_output *kv = data_output_kv_create(8, file);
    data_record *data = data_make(
            "model", "Model", VT_STRING, "M",
            "id", "ID", VT_INT, 1,
            "channel", "Channel", VT_INT, 2,
            "temperature_C", "Temperature", VT_DOUBLE, 20.0,
            nullptr);
    data_output_print(kv, data);
    data_free(data);
    data_output_free(kv);
    EXPECT_EQ(read_master(),
            separator(29) + "\nModel     : M\nID        : 1\nChannel   : 2\nTemperature: 20.000\n");
}

TEST_F(KvPty, WideConsoleSeparatorStopsAt320)
{
    // One less than the width would be 399 characters; the expected line is capped at 320.
    open_pty(400);
    data_output *kv = data_output_kv_create(8, slave_stream());
    data_record *data = data_make("a", "", VT_INT, 1, nullptr);
    data_output_print(kv, data);
    data_free(data);
    data_output_free(kv);
    EXPECT_EQ(read_master(), separator(320) + "\na         : 1\n");
}

TEST_F(KvPty, ColourConsole)
{
    open_pty(80);
    slave_as_stdout("xterm");
    data_output *kv = data_output_kv_create(8, stdout);
    // Colour follows the key: model and id are red, the temperature green, rssi yellow, and the
    // field with an empty key has the default colour and a blank label of ten spaces. Escape
    // sequences do not count as width, so "Model     : M" is still followed by 12 spaces.
    data_record *event = data_make(
            "model", "Model", VT_STRING, "M",
            "id", "ID", VT_INT, 1,
            "temperature_C", "Temp", VT_FORMAT, "%.1f", VT_DOUBLE, 20.5,
            "rssi", "RSSI", VT_FORMAT, "%.1f dB", VT_DOUBLE, -0.1,
            "", "", VT_INT, 7,
            nullptr);
    data_record *log = data_make("src", "", VT_STRING, "Input", "lvl", "", VT_INT, 4, "msg", "", VT_STRING, "hi", nullptr);
    // Level 9 has no badge colours, unlike level 4 in the record above, so it exercises the
    // fallback.
    data_record *odd_log = data_make("src", "", VT_STRING, "X", "lvl", "", VT_INT, 9, "msg", "", VT_STRING, "y", nullptr);
    data_output_print(kv, event);
    data_output_print(kv, log);
    data_output_print(kv, odd_log);
    data_free(event);
    data_free(log);
    data_free(odd_log);
    data_output_free(kv);
    restore_stdout();

    const std::string expected_event = "\33[30;1m" + separator(79) + "\n\33[0m" +
            "Model     : \33[31;1mM\33[0m" + spaces(12) + "ID        : \33[31;1m1\33[0m\n" +
            "Temp      : \33[32;1m20.5\33[0m\n" +
            "RSSI      : \33[33;1m-0.1 dB\33[0m" + spaces(6) + "          : \33[0m7\33[0m\n";
    // The brackets are drawn in the badge colour, the source in the text colour.
    const std::string expected_log = "\33[103;93m[\33[30;1mInput\33[93;1m]\33[0m hi\n";
    // a level without badge colours: the same calls, all with the default colour
    const std::string expected_odd_log = "\33[0m[\33[0mX\33[0m]\33[0m y\n";
    EXPECT_EQ(read_master(), expected_event + expected_log + expected_odd_log);
}

TEST_F(KvPty, DumbTerminalGetsNoColour)
{
    open_pty(80);
    // The output is still a terminal, so the separator follows its width of 80; only the escape
    // sequences disappear.
    slave_as_stdout("dumb");
    data_output *kv = data_output_kv_create(8, stdout);
    data_record *data = data_make("model", "", VT_STRING, "M", nullptr);
    data_output_print(kv, data);
    data_free(data);
    data_output_free(kv);
    restore_stdout();
    EXPECT_EQ(read_master(), separator(79) + "\nmodel     : M\n");
}

// --- CSV ---

TEST(CsvOutput, HeaderKeepsFirstOccurrenceOfEachKey)
{
    MemStream out;
    data_output *csv = data_output_csv_create(0, out.file);
    ASSERT_NE(csv, nullptr);
    const char *fields[] = {"time", "model", "id", "model", "temperature_C", "id", "note", "time"};
    // Eight names go in and five come out: the second model, id and time are dropped, and the rest
    // keep their order. The header is written by this call, before any record is printed.
    data_output_start(csv, fields, 8);
    EXPECT_EQ(out.text(), "time,model,id,temperature_C,note\n");
    data_output_free(csv);
}

TEST(CsvOutput, RowsFollowTheHeader)
{
    MemStream out;
    data_output *csv = data_output_csv_create(0, out.file);
    const char *fields[] = {"time", "model", "id", "temperature_C", "note", "codes", "sub"};
    data_output_start(csv, fields, 7);

    const char *codes[] = {"{4}a", "{8}ff"};
    // The fields are deliberately in another order than the header, and the row must follow the
    // header. Columns without a field stay empty, extra is dropped, and the display format is
    // ignored, giving 21.500. The nested record is flattened into one cell as {key: value; key:
    // value}.
    data_record *event = data_make(
            "id", "", VT_INT, 5,
            "model", "", VT_STRING, "A",
            "extra", "", VT_STRING, "not a column",
            "temperature_C", "", VT_FORMAT, "%.1f", VT_DOUBLE, 21.5,
            "note", "", VT_STRING, "a,b\\,c",
            "sub", "", VT_RECORD, data_make("k,1", "", VT_INT, 1, "k2", "", VT_STRING, "v", nullptr),
            "id", "", VT_INT, 6, // only the first element of a key is used
            nullptr);
    // A record with codes earns a row even without a model. Its elements are joined with
    // semicolons, so the array stays in one cell.
    data_record *raw = data_make("codes", "", VT_ARRAY, data_array(2, VT_STRING, codes), nullptr);
    // The msg field earns this record a row, but none of its keys is a column, so the row is just
    // the six commas between seven empty cells.
    data_record *log = data_make("src", "", VT_STRING, "SDR", "lvl", "", VT_INT, 4, "msg", "", VT_STRING, "hi", nullptr);
    data_record *status = data_make("enabled", "", VT_INT, 3, "id", "", VT_INT, 1, nullptr);
    data_output_print(csv, event);
    data_output_print(csv, raw);
    data_output_print(csv, log);
    data_output_print(csv, status); // neither model, codes nor msg: no row
    data_free(event);
    data_free(raw);
    data_free(log);
    data_free(status);

    EXPECT_EQ(out.text(),
            "time,model,id,temperature_C,note,codes,sub\n"
            ",A,5,21.500,a\\,b\\\\,c,,{k\\,1: 1; k2: v}\n"
            ",,,,,{4}a;{8}ff,\n"
            ",,,,,,\n");
    data_output_free(csv);
}

TEST(CsvOutput, PrintingBeforeStartWritesNothing)
{
    MemStream out;
    data_output *csv = data_output_csv_create(0, out.file);
    // A model field would normally earn a row, so the empty result comes from the missing
    // data_output_start() call, not from the record's content.
    data_record *data = data_make("model", "", VT_STRING, "A", nullptr);
    data_output_print(csv, data);
    data_free(data);
    EXPECT_EQ(out.text(), "");
    data_output_free(csv);
}

} // namespace
