// Logging entry point: the default "src: msg" line, the swappable handler,
// the cut of formatted messages and the low-memory lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger.h"

namespace {

// Holds its own copies of the texts, so an entry can still be compared after the logging call and
// its buffers are gone.
struct logged {
    log_level level;
    std::string src;
    std::string msg;
};

// user is the vector given to r_logger_set_log_handler, so that vector has to outlive the time the
// handler is set.
void collect(log_level level, const char *src, const char *msg, void *user)
{
    static_cast<std::vector<logged> *>(user)->push_back({level, src, msg});
}

TEST(Logger, DefaultPathWritesEveryLevelToTheErrorStream)
{
    testing::internal::CaptureStderr();
    print_log(LOG_TRACE, "Input", "trace text");
    print_logf(LOG_FATAL, "SDR", "%d %s", 7, "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input: trace text\nSDR: 7 x\n");
}

TEST(Logger, HandlerReceivesMessagesUntilRemoved)
{
    std::vector<logged> seen;
    r_logger_set_log_handler(collect, &seen);
    print_log(LOG_WARNING, "A", "one");
    print_logf(LOG_DEBUG, "B", "%s", std::string(300, 'x').c_str());
    // The handler is removed while seen still exists, since a later message would otherwise be
    // appended to a destroyed vector.
    r_logger_set_log_handler(nullptr, nullptr);

    testing::internal::CaptureStderr();
    print_log(LOG_INFO, "C", "back");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "C: back\n");

    // ASSERT rather than EXPECT, because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, LOG_WARNING);
    EXPECT_EQ(seen[0].src, "A");
    EXPECT_EQ(seen[0].msg, "one");
    EXPECT_EQ(seen[1].level, LOG_DEBUG);
    EXPECT_EQ(seen[1].msg, std::string(255, 'x')); // cut at 255 characters
}

TEST(Logger, LowMemoryLineNamesTheSourceWithoutExtension)
{
    // The first path holds "src/" twice and yields "src/data", so the name starts at the later
    // one; the second keeps the folder below it.
    struct {
        const char *file;
        const char *expected;
    } cases[] = {
            {"/home/u/src/ismwave/src/data.cpp", "WARNING: low memory? calloc() failed in data_array() from src/data:127\n"},
            {"/build/src/devices/acurite.cpp", "WARNING: low memory? calloc() failed in data_array() from src/devices/acurite:127\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStderr();
        low_memory_warning("calloc()", "data_array", c.file, 127);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }
}

TEST(LoggerDeathTest, FatalLowMemoryEndsWithStatusOne)
{
    // The statement runs in a child process, so ending there leaves the test program running; "?"
    // and the parentheses are escaped for the regular expression.
    EXPECT_EXIT(low_memory_fatal("strdup()", "get_mgr", "/p/src/r_api.cpp", 42), testing::ExitedWithCode(1),
            "^FATAL: low memory\\? strdup\\(\\) failed in get_mgr\\(\\) from src/r_api:42\n$");
}

} // namespace
