// Pointer list, bounded string builder, time strings, unit conversions,
// string helpers and timeval arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "abuf.h"
#include "compat_time.h"
#include "list.h"
#include "r_util.h"

namespace {

// --- ptr_list ---

void expect_terminated(const ptr_list &list)
{
    ASSERT_NE(list.items, nullptr);
    // Strictly below, because the slot at index count must lie inside the allocation: the next
    // line reads the null terminator there.
    EXPECT_LT(list.count, list.capacity);
    EXPECT_EQ(list.items[list.count], nullptr);
}

// The first push allocates 8 slots. The eighth would bring count to 8 and leave no slot for the
// terminator, so capacity goes to 8 + 8/2 = 12, and the ninth push fits without growing.
TEST(PtrList, GrowsToEightThenByHalf)
{
    ptr_list list = {};
    int values[9];
    // capacity after each push: the list grows when no room for the terminator would remain
    const unsigned expected_capacity[9] = {8, 8, 8, 8, 8, 8, 8, 12, 12};
    for (unsigned i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list_push(&list, &values[i]), i + 1);
        EXPECT_EQ(list.capacity, expected_capacity[i]);
        expect_terminated(list);
    }
    unsigned walked = 0;
    for (void **p = list.items; *p; ++p, ++walked) {
        EXPECT_EQ(*p, &values[walked]);
    }
    EXPECT_EQ(walked, 9u);
    // The elements are on the stack, so no free function is passed and just the pointer array is
    // released.
    list_free_elems(&list, nullptr);
}

// Lives outside the tests because the callback receives nothing but the element pointer. A test
// that counts sets it to zero first.
int free_calls;
void count_free(void *p)
{
    ++free_calls;
    free(p);
}

// Starts with heap ints 0, 1, 2. Removing index 0 moves the others down to 1, 2; index 2 then
// equals count and is ignored; removing index 1 leaves just the value 1. The final release frees
// that one, so the counter ends at 3, one call for each malloc.
TEST(PtrList, RemoveKeepsOrderAndFreesOnlyTheElement)
{
    ptr_list list = {};
    for (int i = 0; i < 3; ++i) {
        int *v = static_cast<int *>(malloc(sizeof(int)));
        *v = i;
        list_push(&list, v);
    }
    free_calls = 0;
    list_remove(&list, 0, count_free);
    EXPECT_EQ(free_calls, 1);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(*static_cast<int *>(list.items[0]), 1);
    EXPECT_EQ(*static_cast<int *>(list.items[1]), 2);
    expect_terminated(list);

    list_remove(&list, 2, count_free); // past the end: nothing happens
    EXPECT_EQ(free_calls, 1);
    EXPECT_EQ(list.count, 2u);

    list_remove(&list, 1, count_free); // the last one
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(*static_cast<int *>(list.items[0]), 1);
    expect_terminated(list);

    list_free_elems(&list, count_free);
    EXPECT_EQ(free_calls, 3);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.count, 0u);
}

TEST(PtrList, ClearKeepsStorageAndPushAllAppends)
{
    ptr_list list = {};
    int a = 1, b = 2, c = 3;
    // The trailing null marks the end for list_push_all, which gets no length; it is not counted
    // as an element.
    void *arr[] = {&a, &b, &c, nullptr};
    list_push_all(&list, arr);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.items[2], &c);

    void **storage = list.items;
    list_clear(&list, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.items, storage);
    EXPECT_EQ(list.items[0], nullptr);

    list_push(&list, &b);
    EXPECT_EQ(list.items[0], &b);
    list_free_elems(&list, nullptr);
}

// An explicit request for 5 yields capacity 5, not the 8 that a first push gives, and slot 0
// already holds the terminator. A later request for 3 changes nothing.
TEST(PtrList, EnsureSizeAllocatesExactlyAndNeverShrinks)
{
    ptr_list list = {};
    list_ensure_size(&list, 5);
    EXPECT_EQ(list.capacity, 5u);
    EXPECT_EQ(list.items[0], nullptr);
    list_ensure_size(&list, 3);
    EXPECT_EQ(list.capacity, 5u);
    list_free_elems(&list, nullptr);
}

// --- abuf ---

TEST(Abuf, CatIsAllOrNothing)
{
    char dst[32] = "untouched";
    abuf buf;
    abuf_init(&buf, dst, 10);
    EXPECT_STREQ(dst, "untouched"); // init does not clear

    abuf_cat(&buf, "0123456789"); // needs 11 bytes with its terminator
    EXPECT_EQ(buf.cursor, dst);
    EXPECT_EQ(buf.room, 10u);
    EXPECT_STREQ(dst, "untouched");

    abuf_cat(&buf, "012345678"); // exactly fits
    EXPECT_STREQ(dst, "012345678");
    // The cursor rests on the terminator, and room still counts that byte: 10 - 9 = 1. One more
    // character would need 2 bytes and is dropped, while an empty string needs 1 and fits.
    EXPECT_EQ(buf.cursor, dst + 9);
    EXPECT_EQ(buf.room, 1u);
    abuf_cat(&buf, "x");
    EXPECT_STREQ(dst, "012345678");
    abuf_cat(&buf, "");
    EXPECT_EQ(buf.room, 1u);
}

// On overflow abuf_printf differs from abuf_cat: it writes what fits, 9 characters and a
// terminator, and returns the full length 10 as snprintf does. The cursor then moves past the
// terminator to dst + 10 with room 0, so later appends write nothing, though abuf_printf still
// reports the length it would have needed (1 for "7").
TEST(Abuf, PrintfCutsAndThenStaysFull)
{
    char dst[16];
    abuf buf;
    abuf_init(&buf, dst, 10);
    EXPECT_EQ(abuf_printf(&buf, "%s", "0123456789"), 10);
    EXPECT_STREQ(dst, "012345678");
    EXPECT_EQ(buf.room, 0u);
    EXPECT_EQ(buf.cursor, dst + 10);

    abuf_cat(&buf, "");
    EXPECT_EQ(abuf_printf(&buf, "%d", 7), 1);
    EXPECT_EQ(buf.room, 0u);
    EXPECT_EQ(buf.cursor, dst + 10);
    EXPECT_STREQ(dst, "012345678");
}

TEST(Abuf, PrintfAppendsWhenItFits)
{
    char dst[16];
    abuf buf;
    abuf_init(&buf, dst, sizeof(dst));
    abuf_cat(&buf, "a=");
    EXPECT_EQ(abuf_printf(&buf, "%d,", 42), 3);
    abuf_cat(&buf, "b");
    EXPECT_STREQ(dst, "a=42,b");
    EXPECT_EQ(buf.room, sizeof(dst) - 6);
}

// --- time strings ---

// Forces the process time zone for one test and puts the old one back.
class TimeZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz) {
            // Copied, as the string getenv returns may change once setenv runs.
            saved_tz = tz;
        }
    }
    void TearDown() override
    {
        if (had_tz) {
            setenv("TZ", saved_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Makes the C library reread TZ; without it later tests could still run in the zone forced
        // here.
        tzset();
    }
    static void use_zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    bool had_tz = false;
    std::string saved_tz;
};

// 365 days, because 1970 was no leap year: 31536000 seconds. It must not be zero, which
// format_time_str takes as the current time.
constexpr time_t JAN_1_1971 = 365 * 86400;

// POSIX zone strings count the hours west of Greenwich, so "XST-1" is one hour east and prints
// +0100, while "XST5" prints -0500 and falls back into 1970. "UTC0" prints Z. A null or empty
// format selects the default date and time layout.
TEST_F(TimeZone, FormatTimeStrZoneSuffix)
{
    struct {
        const char *tz;
        const char *fmt;
        int with_tz;
        const char *expected;
    } cases[] = {
            {"UTC0", "%Y-%m-%dT%H:%M:%S", 1, "1971-01-01T00:00:00Z"},
            {"XST-1", "%Y-%m-%dT%H:%M:%S", 1, "1971-01-01T01:00:00+0100"},
            {"XST5", "%Y-%m-%dT%H:%M:%S", 1, "1970-12-31T19:00:00-0500"},
            {"XST-1", "%Y-%m-%dT%H:%M:%S", 0, "1971-01-01T01:00:00"},
            {"UTC0", nullptr, 0, "1971-01-01 00:00:00"},
            {"UTC0", "", 1, "1971-01-01 00:00:00Z"},
            {"UTC0", "%s", 0, "31536000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + (c.fmt ? c.fmt : "(null)"));
        use_zone(c.tz);
        char buf[32];
        EXPECT_EQ(format_time_str(buf, c.fmt, c.with_tz, JAN_1_1971), buf);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST_F(TimeZone, ZeroTimeMeansNow)
{
    use_zone("UTC0");
    char buf[32];
    time_t before = time(nullptr);
    format_time_str(buf, "%s", 0, 0);
    time_t after = time(nullptr);
    long long shown = atoll(buf);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
}

TEST_F(TimeZone, UsecsTimeStrPutsMicrosecondsBeforeZone)
{
    timeval tv = {JAN_1_1971, 42};
    // The longest case has 31 characters (19 for date and time, 7 for the fraction, 5 for the
    // zone) and with its terminator fills these 32 bytes exactly.
    char buf[32];
    use_zone("UTC0");
    EXPECT_STREQ(usecs_time_str(buf, nullptr, 1, &tv), "1971-01-01 00:00:00.000042Z");
    use_zone("XST-1");
    // the longest text the time meta data produces still fits
    EXPECT_STREQ(usecs_time_str(buf, "%Y-%m-%dT%H:%M:%S", 1, &tv), "1971-01-01T01:00:00.000042+0100");
    EXPECT_STREQ(usecs_time_str(buf, "%s", 0, &tv), "31536000.000042"); // epoch seconds ignore the zone
}

TEST(TimeStrings, SamplePosStr)
{
    char buf[32];
    EXPECT_STREQ(sample_pos_str(1.5f, buf), "@1.500000s");
    EXPECT_STREQ(sample_pos_str(0.0f, buf), "@0.000000s");
}

// --- conversions and string helpers ---

TEST(UnitConversion, KnownValues)
{
    struct {
        const char *name;
        float (*fn)(float);
        float in;
        float expected;
    } cases[] = {
            {"celsius2fahrenheit", celsius2fahrenheit, 20.0f, 68.0f},
            {"celsius2fahrenheit", celsius2fahrenheit, -40.0f, -40.0f},
            {"fahrenheit2celsius", fahrenheit2celsius, 68.0f, 20.0f},
            {"fahrenheit2celsius", fahrenheit2celsius, 212.0f, 100.0f},
            {"inch2mm", inch2mm, 1.0f, 25.4f},
            {"mm2inch", mm2inch, 100.0f, 3.937f},
            {"mph2kmph", mph2kmph, 10.0f, 16.09344f},
            {"kmph2mph", kmph2mph, 16.09344f, 10.0f},
            {"psi2kpa", psi2kpa, 1.0f, 6.89475729f},
            {"kpa2psi", kpa2psi, 6.89475729f, 1.0f},
            {"inhg2hpa", inhg2hpa, 1.0f, 33.8639f},
            {"hpa2inhg", hpa2inhg, 1013.25f, 29.9212f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.in) + ")");
        // The tolerance grows with the expected value, as float rounding error does: about 1.37e-4
        // for 68. Without fabs it would be negative for -40, and no result could pass.
        EXPECT_NEAR(c.fn(c.in), c.expected, std::fabs(c.expected) * 2e-6 + 1e-6);
    }
}

TEST(StrUtil, EndsWith)
{
    EXPECT_TRUE(str_endswith("temperature_F", "_F"));
    EXPECT_TRUE(str_endswith("_F", "_F"));
    EXPECT_TRUE(str_endswith("abc", ""));
    EXPECT_FALSE(str_endswith("F", "_F"));
    EXPECT_FALSE(str_endswith("temperature_C", "_F"));
}

TEST(StrUtil, Replace)
{
    struct {
        const char *text;
        const char *pattern;
        const char *with;
        const char *expected; // nullptr: no result
    } cases[] = {
            {"rain_in", "_in", "_mm", "rain_mm"},
            {"wind_mi_h_mi_h", "_mi_h", "_km_h", "wind_km_h_km_h"},
            {"aaaa", "aa", "b", "bb"},          // non-overlapping, left to right
            {"aaa", "aa", "b", "ba"},
            {"abc", "x", "y", "abc"},
            {"abc", "b", nullptr, "ac"},        // an absent replacement deletes
            {"abc", "abc", "", ""},
            {"abc", "", "x", nullptr},
            {"abc", nullptr, "x", nullptr},
            {nullptr, "a", "x", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.pattern ? c.pattern : "(null)"));
        char *result = str_replace(c.text, c.pattern, c.with);
        if (c.expected) {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.expected);
            // Even when nothing matched, as with "abc" and "x", the result is a new allocation,
            // which the caller frees.
            EXPECT_NE(result, c.text);
        } else {
            EXPECT_EQ(result, nullptr);
        }
        free(result);
    }
}

// The lower bound of a unit belongs to it: 1e9 is 1.000GHz and 1000 is 1.000kHz, while 999999
// stays in kHz. Below 1000 the number is printed with six decimals and no unit.
TEST(StrUtil, NiceFreq)
{
    struct {
        double freq;
        const char *expected;
    } cases[] = {
            {433920000, "433.920MHz"},
            {868300000, "868.300MHz"},
            {1e9, "1.000GHz"},
            {2.4e9, "2.400GHz"},
            {999999, "999.999kHz"},
            {250000, "250.000kHz"},
            {1000, "1.000kHz"},
            {999, "999.000000"},
            {0, "0.000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(nice_freq(c.freq), c.expected);
    }
}

// --- wall clock and timeval arithmetic ---

TEST(CompatTime, GetTimeNowMatchesTheClock)
{
    // time() reads the kernel's coarse clock, which may still show the last
    // second when the fine one has passed into the next: compare with the
    // fine clock
    timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    timeval tv;
    get_time_now(&tv);
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_GE(tv.tv_sec, before.tv_sec);
    EXPECT_LE(tv.tv_sec, after.tv_sec);
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
}

// Microseconds of the result stay within 0 to 999999 and the seconds carry the sign. {5, 100} -
// {3, 200} borrows one second: 1000100 - 200 = 999900, leaving 5 - 1 - 3 = 1. {3, 0} - {5, 1} is
// -2.000001, stored as -3 seconds plus 999999 microseconds, with return value 1.
TEST(CompatTime, TimevalSubtract)
{
    struct {
        timeval x, y;
        timeval expected;
        int negative;
    } cases[] = {
            {{5, 500}, {3, 200}, {2, 300}, 0},
            {{5, 100}, {3, 200}, {1, 999900}, 0},
            {{3, 0}, {3, 0}, {0, 0}, 0},
            {{3, 0}, {5, 1}, {-3, 999999}, 1},
            {{1, 2500000}, {0, 0}, {3, 500000}, 0}, // an unnormalised x
            {{2, 1000000}, {1, 0}, {2, 0}, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x.tv_sec) + "." + std::to_string(c.x.tv_usec) + " - " +
                std::to_string(c.y.tv_sec) + "." + std::to_string(c.y.tv_usec));
        timeval result;
        EXPECT_EQ(timeval_subtract(&result, &c.x, &c.y), c.negative);
        EXPECT_EQ(result.tv_sec, c.expected.tv_sec);
        EXPECT_EQ(result.tv_usec, c.expected.tv_usec);
    }
}

} // namespace
