// Log output: log records become "src: msg" lines with their other fields
// appended; every other record is ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "data.h"
#include "output_log.h"

namespace {

TEST(LogOutput, LinesOfLogRecordsOnly)
{
    struct {
        const char *name;
        std::function<data_record *()> make;
        const char *expected;
    } cases[] = {
            {"time, num_rows and the meta keys are left out, formats ignored",
                    [] {
                        int rows[] = {1, 2};
                        return data_make(
                                "time", "", VT_STRING, "2024-01-01 00:00:00",
                                "src", "", VT_STRING, "Acme",
                                "lvl", "", VT_INT, 5,
                                "msg", "", VT_STRING, "bits",
                                "num_rows", "", VT_INT, 2,
                                "count", "", VT_FORMAT, "%04d", VT_INT, 3,
                                "level", "", VT_FORMAT, "%.1f dB", VT_DOUBLE, -2.5,
                                "rows", "", VT_ARRAY, data_array(2, VT_INT, rows),
                                "sub", "", VT_RECORD, data_make("a", "", VT_INT, 1, "b", "", VT_STRING, "x", nullptr),
                                nullptr);
                    },
                    "Acme: bits count 3 level -2.500 rows [1, 2] sub {a: 1, b: x}\n"},
            {"control characters show escaped",
                    [] {
                        return data_make(
                                "src", "", VT_STRING, "x\x1b[2J",
                                "lvl", "", VT_INT, 5,
                                "msg", "", VT_STRING, "two\nlines",
                                "k\x01", "", VT_STRING, "v\x7f",
                                nullptr);
                    },
                    "x\\x1b[2J: two\\x0alines k\\x01 v\\x7f\n"},
            {"the last element of a key counts",
                    [] {
                        return data_make(
                                "src", "", VT_STRING, "A",
                                "msg", "", VT_STRING, "first",
                                "lvl", "", VT_INT, 4,
                                "msg", "", VT_STRING, "second",
                                nullptr);
                    },
                    "A: second\n"},
            {"a decoded record is not written",
                    [] { return data_make("model", "", VT_STRING, "M", "id", "", VT_INT, 1, nullptr); },
                    ""},
            {"src and msg without lvl is no log record",
                    [] { return data_make("src", "", VT_STRING, "A", "msg", "", VT_STRING, "m", nullptr); },
                    ""},
            {"no record", [] { return nullptr; }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char *buf = nullptr;
        size_t len = 0;
        FILE *file = open_memstream(&buf, &len);
        data_output *log = data_output_log_create(7, file);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->log_level, 7);
        data_record *data = c.make();
        data_output_print(log, data);
        data_free(data);
        data_output_free(log);
        fclose(file); // the output does not close its stream
        EXPECT_EQ(std::string(buf, len), c.expected);
        free(buf);
    }
}

} // namespace
