// Terminal layer: colour capability, width, escape sequences, colour marks
// and help highlighting, checked on pseudo-terminals and plain files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "term_ctl.h"

namespace {

std::string read_stream(FILE *file)
{
    // Writes made through the stream may still sit in its buffer, so they are flushed before
    // rewinding. The file has to be open for reading too, as one from tmpfile is, and stays open
    // for the caller.
    fflush(file);
    rewind(file);
    std::string text;
    int c;
    while ((c = fgetc(file)) != EOF) {
        text += static_cast<char>(c);
    }
    return text;
}

// A pseudo-terminal that can stand in for standard output or the error
// stream, the only streams the terminal layer treats as consoles.
class PtyTest : public ::testing::Test {
protected:
    // A minimal container or chroot may have no /dev/pts; there the tests
    // that need a terminal are skipped, not failed.
    void SetUp() override
    {
        // This pair is only a probe and is closed at once; a test opens its own with the width it
        // needs. After a skip googletest still runs TearDown, which finds the members at -1 and
        // closes nothing.
        int master, slave;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "no pseudo-terminal here: openpty failed: " << strerror(errno);
        }
        close(master);
        close(slave);
    }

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
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    // Puts `fd` (a file or the pty slave) in place of `std_fd` and sets the
    // terminal environment; a null value unsets the variable.
    void replace_std(FILE *std_stream, int fd, const char *term, const char *no_color = nullptr)
    {
        save_env("TERM", term);
        save_env("NO_COLOR", no_color);
        // Text buffered earlier belongs to the real destination, so it is flushed before the
        // descriptor changes.
        fflush(std_stream);
        std_stream_ = std_stream;
        // Taken before dup2, which closes the original descriptor. There is one slot for it, so
        // restore_std must run before another replacement.
        saved_fd_ = dup(fileno(std_stream));
        dup2(fd, fileno(std_stream));
    }

    void replace_std_with_pty(FILE *std_stream, const char *term, const char *no_color = nullptr)
    {
        replace_std(std_stream, slave_, term, no_color);
    }

    // Flushes first, so that text still buffered reaches the pty or file under test and not the
    // real stream. Setting saved_fd_ to -1 and clearing saved_env_ let a second call do nothing,
    // which TearDown relies on.
    void restore_std()
    {
        if (saved_fd_ >= 0) {
            fflush(std_stream_);
            dup2(saved_fd_, fileno(std_stream_));
            close(saved_fd_);
            saved_fd_ = -1;
        }
        for (const auto &[name, value] : saved_env_) {
            if (value.first) {
                setenv(name.c_str(), value.second.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        saved_env_.clear();
    }

    std::string read_master()
    {
        std::string text;
        pollfd pfd = {master_, POLLIN, 0};
        // Output counts as finished when 20 ms pass without data. A hang-up or error also wakes
        // poll, and the check for n <= 0 then ends the loop, which would otherwise spin.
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

    int slave() const { return slave_; }

    void close_pty()
    {
        restore_std();
        if (slave_ >= 0) {
            close(slave_);
            slave_ = -1;
        }
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

    void TearDown() override { close_pty(); }

private:
    void save_env(const char *name, const char *new_value)
    {
        const char *old = getenv(name);
        // Copied before setenv can change the string getenv returned. The bool keeps an unset
        // variable apart from an empty one, which matters for NO_COLOR, since even an empty value
        // turns colour off.
        saved_env_.emplace_back(name, std::make_pair(old != nullptr, std::string(old ? old : "")));
        if (new_value) {
            setenv(name, new_value, 1);
        } else {
            unsetenv(name);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_fd_ = -1;
    FILE *std_stream_ = nullptr;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_env_;
};

TEST(TermColorMap, OnlyDigitsZeroToEightAreMarks)
{
    int before[9];
    for (int i = 0; i < 9; ++i) {
        before[i] = term_get_color_map('0' + i);
    }
    EXPECT_EQ(before[1], 32);
    EXPECT_EQ(before[5], 35);
    EXPECT_EQ(before[8], 31);

    // '/' and '9' are the direct neighbours of the valid range '0' to '8'. The loop further down
    // shows that the refused calls changed no entry.
    for (int mark : {'9', 'a', '/', '~', '\0'}) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(term_set_color_map(mark, 33), -1);
        EXPECT_EQ(term_get_color_map(mark), -1);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(term_get_color_map('0' + i), before[i]);
    }

    // The setter returns the colour it replaces. The map belongs to no handle and is shared with
    // later tests, so the default 34 is put back.
    EXPECT_EQ(term_set_color_map('3', 33), 34);
    EXPECT_EQ(term_get_color_map('3'), 33);
    EXPECT_EQ(term_set_color_map('3', 34), 33);
}

TEST(TermPlainStream, NoColourWidth80AndMarksDropped)
{
    FILE *file = tmpfile();
    term_handle *term = term_init(file);
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(term_has_color(term), 0);
    EXPECT_EQ(term_get_columns(term), 80);

    term_set_fg(term, 31);
    term_set_bg(term, 93, 30);
    EXPECT_EQ(term_puts(term, "a~1b~9c~"), 3); // "~9" is no mark: dropped with the tilde
    EXPECT_EQ(term_help_puts(term, "  [-f <frequency>] \"x\"\n"), 23);
    EXPECT_EQ(read_stream(file), "abc  [-f <frequency>] \"x\"\n");
    term_free(term);
    fclose(file);

    EXPECT_EQ(term_get_columns(nullptr), 80);
    EXPECT_EQ(term_has_color(nullptr), 0);
}

TEST(TermPlainStream, PrintfIsCutAt3999Characters)
{
    FILE *file = tmpfile();
    term_handle *term = term_init(file);
    std::string long_text(5000, 'x');
    EXPECT_EQ(term_printf(term, "%s", long_text.c_str()), 3999);
    EXPECT_EQ(read_stream(file), std::string(3999, 'x'));
    term_free(term);
    fclose(file);
}

class TermPty : public PtyTest {};

TEST_F(TermPty, WidthOfAnyTerminalStream)
{
    open_pty(123);
    // A duplicate, so that fclose leaves slave_ open for close_pty.
    FILE *file = fdopen(dup(slave()), "w");
    term_handle *term = term_init(file);
    EXPECT_EQ(term_get_columns(term), 123);
    EXPECT_EQ(term_has_color(term), 0); // not standard output or the error stream
    term_free(term);
    fclose(file);
}

TEST_F(TermPty, ColourNeedsAConsoleAndAColourTerminalType)
{
    struct {
        const char *name;
        const char *term;
        const char *no_color;
        int color;
    } cases[] = {
            {"xterm", "xterm", nullptr, 1},
            {"dumb", "dumb", nullptr, 0},
            {"no TERM", nullptr, nullptr, 0},
            {"empty TERM", "", nullptr, 0},
            {"NO_COLOR", "xterm", "1", 0},
            {"empty NO_COLOR", "xterm", "", 0},
    };
    open_pty(80);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        replace_std_with_pty(stdout, c.term, c.no_color);
        term_handle *term = term_init(stdout);
        // Read while the pty is in place but checked after restore_std, because googletest reports
        // failures on standard output and they would otherwise vanish into the pty.
        int color = term_has_color(term);
        term_free(term);
        restore_std();
        EXPECT_EQ(color, c.color);
    }

    // Standard output redirected to a file is no console, whatever TERM says.
    FILE *file = tmpfile();
    replace_std(stdout, fileno(file), "xterm");
    term_handle *term = term_init(stdout);
    int color = term_has_color(term);
    int cols = term_get_columns(term);
    term_free(term);
    restore_std();
    fclose(file);
    EXPECT_EQ(color, 0);
    EXPECT_EQ(cols, 80);
}

// Runs `print` against a colour handle on standard output and returns the
// bytes that reached the terminal.
class TermColour : public PtyTest {
protected:
    // The order matters: term_free may still write a colour reset, restore_std flushes it to the
    // pty, and read_master needs the master that close_pty closes. Nothing reads while print runs,
    // so its output has to fit the terminal's buffer. Each call opens and closes its own pty, so a
    // test can call this in a loop.
    std::string on_colour_console(const std::function<void(term_handle *)> &print)
    {
        open_pty(80);
        replace_std_with_pty(stdout, "xterm");
        term_handle *term = term_init(stdout);
        int color = term_has_color(term);
        print(term);
        term_free(term);
        restore_std();
        EXPECT_EQ(color, 1);
        std::string text = read_master();
        close_pty();
        return text;
    }
};

TEST_F(TermColour, EscapeSequences)
{
    // The bars separate the output of the calls. A foreground alone gets ";1"; a background is
    // sent as its code plus 10 (93 becomes 103, 90 becomes 100), followed by the foreground
    // without ";1". A zero leaves that part out, and zero for both, or for term_set_fg, sends the
    // reset.
    std::string text = on_colour_console([](term_handle *term) {
        term_set_fg(term, 31);
        fputs("|", stdout);
        term_set_fg(term, 0);
        fputs("|", stdout);
        term_set_bg(term, 93, 93);
        fputs("|", stdout);
        term_set_bg(term, 0, 30);
        fputs("|", stdout);
        term_set_bg(term, 90, 0);
        fputs("|", stdout);
        term_set_bg(term, 0, 0);
        fputs("|", stdout);
        term_ring_bell(term);
    });
    EXPECT_EQ(text, "\33[31;1m|\33[0m|\33[103;93m|\33[30;1m|\33[100m|\33[0m|\a");
}

TEST_F(TermColour, MarksSelectMappedColours)
{
    int printed = 0;
    std::string text = on_colour_console([&](term_handle *term) {
        // ~1 and ~8 take colours 32 and 31 from the map, ~0 resets, and the unknown ~z vanishes.
        // Five visible characters remain: "ok", a space, "x" and "!".
        printed = term_puts(term, "~1ok~0 ~8x~z!");
    });
    // the colour still set at the end is reset when the handle is released
    EXPECT_EQ(text, "\33[32;1mok\33[0m \33[31;1mx!\33[0m");
    EXPECT_EQ(printed, 5);
}

TEST_F(TermColour, HelpHighlighting)
{
    // Options come out in 35, arguments in 33, headings in 32 and quoted text in 36. Single quotes
    // stay outside the colour, double ones inside. An "=" within running text starts no heading.
    // In the rtl_tcp case four brackets open and three close, and still the last one ends the
    // option, so brackets are not simply paired off.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
            {"  [-f <frequency>] Receive frequency(s)\n",
                    "  [\33[35;1m-f \33[33;1m<frequency>\33[0m] Receive frequency(s)\n"},
            {"  [-V] Output the version string and exit\n",
                    "  [\33[35;1m-V\33[0m] Output the version string and exit\n"},
            {"\t\t= General options =\n",
                    "\t\t\33[32;1m= General options =\33[0m\n"},
            {"[-F log | kv] x",
                    "[\33[35;1m-F \33[33;1mlog \33[0m|\33[33;1m kv\33[0m] x"},
            // a "]" before further alternatives does not close the option
            {"[-x a] | b] y",
                    "[\33[35;1m-x \33[33;1ma] \33[0m|\33[33;1m b\33[0m] y"},
            {"[-d rtl_tcp[:[//]host[:port]] (default)",
                    "[\33[35;1m-d \33[33;1mrtl_tcp[:[//]host[:port]\33[0m] (default)"},
            {"a 'b' \"c\" d",
                    "a '\33[36;1mb\33[0m' \33[36;1m\"c\"\33[0m d"},
            {"x=y and (0=auto)", "x=y and (0=auto)"},
            {"~6marked~0 [-v]", "\33[33;1mmarked\33[0m [\33[35;1m-v\33[0m]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = on_colour_console([&](term_handle *term) { term_help_puts(term, c.text); });
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(TermPty, HelpPrintfOnRedirectedErrorStreamIsUnchanged)
{
    FILE *file = tmpfile();
    replace_std(stderr, fileno(file), "xterm");
    // term_help_printf takes no handle and writes to the error stream. Without a console it leaves
    // marks such as ~1 in the text, unlike term_puts on a plain file, which drops them; the 25
    // characters returned include the mark.
    int printed = term_help_printf("  [-f <frequency>] ~1x %d\n", 5);
    restore_std();
    EXPECT_EQ(read_stream(file), "  [-f <frequency>] ~1x 5\n");
    EXPECT_EQ(printed, 25);
    fclose(file);
}

TEST_F(TermPty, HelpPrintfOnConsoleErrorStreamIsHighlighted)
{
    open_pty(80);
    replace_std_with_pty(stderr, "xterm");
    term_help_printf("\t\t= %s =\n", "Tuner options");
    // a text that ends inside a highlighted span leaves the console as it was
    term_help_printf("  [-f <frequency>");
    // Marks are looked for after formatting: "~%d" turns into "~6", which selects colour 33. The
    // reset follows the newline, at the end of the call.
    term_help_printf("~%d%s", 6, "x\n");
    restore_std();
    EXPECT_EQ(read_master(),
            "\t\t\33[32;1m= Tuner options =\33[0m\n"
            "  [\33[35;1m-f \33[33;1m<frequency>\33[0m"
            "\33[33;1mx\n\33[0m");
}

} // namespace
