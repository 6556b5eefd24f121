/*
 * Checks how configuration text is split into key and value pairs, how configuration files are
 * read into memory, and in which order default file locations are listed. The parsing tests feed
 * text through read_all(), which drives getconf() to its end marker and gathers the pairs for one
 * comparison. The file tests work on real files in a temporary folder that a fixture creates and
 * removes around each test. The location tests turn a null-terminated list of paths into a vector,
 * first for given inputs and then for the running process.
 */
#include "compat_paths.h"
#include "confparse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// getconf() gets this table without a count, so the null entry at the end has to stay last. The
// letters are what the expected results below refer to.
const conf_keywords keywords[] = {
        {"frequency", 'f'},
        {"verbose", 'v'},
        {"decoder", 'X'},
        {"output", 'F'},
        {"analyze_pulses", 'A'},
        {nullptr, 0},
};

using entries = std::vector<std::pair<int, std::string>>;

// Collects the pairs in text order. Each value is copied into a std::string at once, so the result
// does not depend on buf, which goes away on return.
entries read_all(const std::string &text)
{
    // getconf() takes a non-const cursor, so it works on a private copy. Adding the terminator
    // also gives empty text a valid one-byte buffer instead of an empty vector.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char *cursor = buf.data();
    entries got;
    char *value = nullptr;
    int key;
    // A null value is recorded as "(null)", so it cannot be mistaken for the empty string that a
    // keyword without a value should give.
    while ((key = getconf(&cursor, keywords, &value)) != -1) {
        got.emplace_back(key, value ? std::string(value) : std::string("(null)"));
        // Stops a cursor that does not advance from looping forever. The longest table row yields
        // four pairs, so the 21st pair means the end was missed.
        if (got.size() > 20) {
            ADD_FAILURE() << "no end of text";
            break;
        }
    }
    return got;
}

TEST(Confparse, GetconfSplitsEntries)
{
    // In the first row the frequency value keeps the blank before its comment: "433.92M # the
    // usual band" gives "433.92M ". Braces are dropped only when the value starts with one and the
    // closing one ends its line, which is why "{4}" inside a match survives. Without such a
    // closing brace the rest of the text, line ends included, becomes the value.
    struct {
        const char *name;
        const char *text;
        entries expected;
    } const cases[] = {
            {"comments and blank lines",
                    "# receiver\n\n  frequency 433.92M # the usual band\n#verbose 3\n\toutput  mqtt://host:1883,retain=0\n",
                    {{'f', "433.92M "}, {'F', "mqtt://host:1883,retain=0"}}},
            {"keyword without value", "verbose\nanalyze_pulses\t\nverbose # raise it\nverbose",
                    {{'v', ""}, {'A', ""}, {'v', ""}, {'v', ""}}},
            {"braces spanning lines", "decoder {n=door,m=OOK_PWM,\n  s=100,l=200}\nverbose 2\n",
                    {{'X', "n=door,m=OOK_PWM,\n  s=100,l=200"}, {'v', "2"}}},
            {"closing brace must end the line", "decoder {n=a,match={4}a,s=1} \t# ok\nverbose 1",
                    {{'X', "n=a,match={4}a,s=1"}, {'v', "1"}}},
            {"brace at the end of the text", "decoder {n=a}", {{'X', "n=a"}}},
            {"empty braces", "decoder {}\n", {{'X', ""}}},
            {"missing closing brace", "decoder {n=a,match={4}a\nverbose 1\n",
                    {{'X', "{n=a,match={4}a\nverbose 1\n"}}},
            {"braces only group a leading brace", "output kv,{x}\n", {{'F', "kv,{x}"}}},
            {"CR LF line ends", "verbose 2\r\nfrequency 1M\r\n\r\ndecoder {n=a}\r\n",
                    {{'v', "2"}, {'f', "1M"}, {'X', "n=a"}}},
            {"comment without line end", "verbose 1 #", {{'v', "1 "}}},
            {"only comments", "# nothing\n   # here", {}},
            {"empty text", "", {}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.text), c.expected);
    }
}

TEST(Confparse, GetconfReportsUnknownKeywords)
{
    // Capturing has to start before the read, since the messages are printed while getconf() runs.
    testing::internal::CaptureStderr();
    // An unknown keyword gives '?' together with its value, and reading goes on with the next
    // line.
    entries got = read_all("Verbose 1\nbogus# x\nverbose 2\n");
    std::string messages = testing::internal::GetCapturedStderr();
    // keywords are case-sensitive, and a "#" inside a keyword is part of it
    EXPECT_EQ(got, (entries{{'?', "1"}, {'?', "x"}, {'v', "2"}}));
    EXPECT_EQ(messages, "Unknown keyword \"Verbose\"\nUnknown keyword \"bogus#\"\n");
}

TEST(Confparse, GetconfStopsAtTheEnd)
{
    // The text has no line end, so the first call consumes everything. Two more calls check that
    // the cursor stays at the end and keeps giving -1.
    char text[] = "verbose";
    char *cursor = text;
    char *value = nullptr;
    EXPECT_EQ(getconf(&cursor, keywords, &value), 'v');
    EXPECT_EQ(getconf(&cursor, keywords, &value), -1);
    EXPECT_EQ(getconf(&cursor, keywords, &value), -1);
    char *none = nullptr;
    EXPECT_EQ(getconf(&none, keywords, &value), -1);
}

// Gives each test its own empty folder, so fixed names such as "b.conf" cannot clash between tests
// or runs.
class ConfFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/confparse_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The files must go first, because rmdir() only removes an empty folder.
        for (auto const &f : files) {
            unlink(f.c_str());
        }
        rmdir(dir.c_str());
    }
    // Writes by size and in binary mode, so zero bytes and CR LF reach the disk unchanged. The
    // path is remembered for TearDown().
    std::string write(const char *name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        if (fp) {
            fwrite(content.data(), 1, content.size(), fp);
            fclose(fp);
        }
        files.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(ConfFile, ReadconfReadsTheWholeFile)
{
    const char raw[] = "frequency 868.3M\r\n# with a \0 inside\n";
    // The explicit length keeps the text behind the inner zero byte; sizeof counts the literal's
    // own terminator, hence the minus one.
    std::string content(raw, sizeof(raw) - 1);
    std::string path = write("a.conf", content);
    char *text = readconf(path.c_str());
    ASSERT_NE(text, nullptr);
    // Compared by length, since a plain C string comparison would stop at the inner zero. The
    // terminator must follow the last byte of the file, and the caller frees the text.
    EXPECT_EQ(std::string(text, content.size()), content);
    EXPECT_EQ(text[content.size()], '\0');
    free(text);

    // An empty file is a success with empty text, distinct from the null that reports a failure.
    std::string empty = write("empty.conf", "");
    text = readconf(empty.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST_F(ConfFile, ReadconfExplainsFailures)
{
    std::string missing = dir + "/missing.conf";
    testing::internal::CaptureStderr();
    EXPECT_EQ(readconf(missing.c_str()), nullptr);
    // a folder can be opened but not read
    EXPECT_EQ(readconf(dir.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to stat \"" + missing + "\"\nFailed to read \"" + dir + "\"\n");
}

TEST_F(ConfFile, HasconfNeedsAReadableFile)
{
    std::string path = write("b.conf", "verbose\n");
    // Only the regular file counts: a missing path, a folder and a null path all give false.
    EXPECT_TRUE(hasconf(path.c_str()));
    EXPECT_FALSE(hasconf((dir + "/none.conf").c_str()));
    EXPECT_FALSE(hasconf(dir.c_str()));
    EXPECT_FALSE(hasconf(nullptr));
}

// Walks up to the null entry and copies the paths, so lists can be compared by content.
std::vector<std::string> conf_list(const char *const *list)
{
    std::vector<std::string> paths;
    for (; *list; ++list) {
        paths.emplace_back(*list);
    }
    return paths;
}

TEST(CompatPaths, DefaultLocationsInOrder)
{
    const std::string long_dir = "/" + std::string(241, 'd'); // 242 + "/ismwave.conf" = 255
    // The order is beside the executable, the user's folder, then /etc. A config home that is
    // null, empty or relative falls back to .config under home. An unknown place ends the list
    // there, so a missing user folder also leaves out /etc.
    struct {
        const char *name;
        const char *exe;
        const char *config_home;
        const char *home;
        std::vector<std::string> expected;
    } const cases[] = {
            {"config home set", "/opt/ism/bin/ismwave", "/srv/cfg", "/home/u",
                    {"/opt/ism/bin/ismwave.conf", "/srv/cfg/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}},
            {"home only", "/usr/bin/ismwave", nullptr, "/home/u",
                    {"/usr/bin/ismwave.conf", "/home/u/.config/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}},
            {"empty config home", "/usr/bin/ismwave", "", "/home/u",
                    {"/usr/bin/ismwave.conf", "/home/u/.config/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}},
            {"relative config home", "/usr/bin/ismwave", "cfg", "/home/u",
                    {"/usr/bin/ismwave.conf", "/home/u/.config/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}},
            {"executable in the root", "/ismwave", "/c", nullptr,
                    {"/ismwave.conf", "/c/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}},
            {"no user folder ends the list", "/usr/bin/ismwave", nullptr, "", {"/usr/bin/ismwave.conf"}},
            {"unknown executable ends the list", nullptr, "/c", "/home/u", {}},
            {"executable without folder", "ismwave", "/c", "/home/u", {}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        compat_conf_paths paths;
        compat_conf_paths_fill(&paths, c.exe, c.config_home, c.home);
        EXPECT_EQ(conf_list(paths.list), c.expected);
    }

    // 255 characters fit, 256 do not; a skipped path does not end the list
    compat_conf_paths paths;
    std::string fits = long_dir + "/ismwave";
    compat_conf_paths_fill(&paths, fits.c_str(), "/c", nullptr);
    EXPECT_EQ(conf_list(paths.list),
            (std::vector<std::string>{long_dir + "/ismwave.conf", "/c/ismwave/ismwave.conf", "/etc/ismwave/ismwave.conf"}));
    ASSERT_EQ(strlen(paths.list[0]), 255u);

    // One more character makes 243 + 13 = 256. The home path has 241 + 29 = 270, so both are
    // skipped and only /etc remains. Refilling the same struct also shows that earlier entries are
    // replaced.
    std::string too_long = long_dir + "d/ismwave";
    std::string long_home = "/" + std::string(240, 'h');
    compat_conf_paths_fill(&paths, too_long.c_str(), nullptr, long_home.c_str());
    EXPECT_EQ(conf_list(paths.list), (std::vector<std::string>{"/etc/ismwave/ismwave.conf"}));
}

TEST(CompatPaths, ProcessListStartsBesideTheExecutable)
{
    char exe[PATH_MAX];
    // readlink() does not terminate its result, so one byte is kept free for the zero added below.
    ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(len, 0);
    exe[len] = '\0';
    // The range stops before the last slash, leaving the folder alone. The file name is fixed and
    // does not follow the name of the test program.
    std::string expected_first = std::string(exe, strrchr(exe, '/')) + "/ismwave.conf";

    const char *const *list = compat_get_default_conf_paths();
    ASSERT_NE(list, nullptr);
    // Repeated calls must return the same list, not a new one.
    EXPECT_EQ(compat_get_default_conf_paths(), list);
    // A longer path would be skipped, and the first entry would then be some other location.
    if (expected_first.size() <= 255) {
        ASSERT_NE(list[0], nullptr);
        EXPECT_EQ(std::string(list[0]), expected_first);
    }
}

} // namespace
