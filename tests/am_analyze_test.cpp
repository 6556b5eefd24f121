#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "am_analyze.h"

namespace {

constexpr int16_t THRESHOLD = 1000;
constexpr int16_t HIGH = 5000;
constexpr int16_t LOW = 0;

struct analyzer_deleter {
    void operator()(am_analyzer *a) const { am_analyze_free(a); }
};
using analyzer_ptr = std::unique_ptr<am_analyzer, analyzer_deleter>;

analyzer_ptr make_analyzer()
{
    analyzer_ptr a(am_analyze_create());
    a->level_limit = THRESHOLD;
    return a;
}

struct envelope {
    std::vector<int16_t> values;

    envelope &add(int16_t value, size_t count)
    {
        values.insert(values.end(), count, value);
        return *this;
    }
    // A pulse of `length` as the analyzer measures it: its end is taken
    // after the first low value.
    envelope &pulse(unsigned length, unsigned distance)
    {
        add(HIGH, length - 1);
        return add(LOW, distance + 1);
    }
};

// Feeds the values in blocks of `block` values and returns what was printed.
std::string feed(am_analyzer *a, const std::vector<int16_t> &values, size_t block, bool debug = false)
{
    testing::internal::CaptureStderr();
    for (size_t pos = 0; pos < values.size(); pos += block) {
        size_t n = std::min(block, values.size() - pos);
        am_analyze(a, std::span<const int16_t>(values.data() + pos, n), debug);
    }
    return testing::internal::GetCapturedStderr();
}

std::string classify(am_analyzer *a)
{
    testing::internal::CaptureStderr();
    am_analyze_classify(a);
    return testing::internal::GetCapturedStderr();
}

// The text after the signal line: the classification.
std::string after_signal_line(const std::string &out)
{
    size_t pos = out.find("*** signal_start");
    return pos == std::string::npos ? "" : out.substr(out.find('\n', pos) + 1);
}

TEST(AmAnalyze, PulseEdgesAndThreshold)
{
    auto a = make_analyzer();
    envelope e;
    e.add(HIGH, 5);          // high from the start: no pulse before a low value
    e.add(LOW, 1);           // 5
    e.add(THRESHOLD, 3);     // 6..8: equal to the threshold, nothing happens
    e.add(HIGH, 4);          // 9..12: the pulse starts at 9
    e.add(THRESHOLD, 1);     // 13: does not end it
    e.add(LOW, 1);           // 14: ends it, taken after the value
    e.add(HIGH, 3).add(LOW, 3); // 15..17, then 3 lows: the next pulse starts 2 samples after the end
    e.add(HIGH, 1).add(LOW, 1).add(HIGH, 1).add(LOW, 1); // one low between pulses: distance 0
    feed(a.get(), e.values, e.values.size());

    EXPECT_EQ(a->sample_pos, e.values.size());
    EXPECT_EQ(a->pulses_found, 4u);
    ASSERT_EQ(a->pulses_count, 4u);
    EXPECT_EQ(a->pulses[0].start, 9u);
    EXPECT_EQ(a->pulses[0].end, 15u);
    EXPECT_EQ(a->pulses[0].length, 6u);
    EXPECT_EQ(a->pulses[1].start, 15u);
    EXPECT_EQ(a->pulses[1].length, 4u);
    EXPECT_EQ(a->pulses[2].start - a->pulses[1].end, 2u);
    EXPECT_EQ(a->pulses[3].start - a->pulses[2].end, 0u);
    EXPECT_FALSE(a->in_pulse);
    EXPECT_EQ(a->signal_start, 1u); // the first high value at 0 cannot mark a signal start
}

TEST(AmAnalyze, DebugLinesFollowEveryPulse)
{
    auto a = make_analyzer();
    envelope e;
    e.add(LOW, 1).pulse(4, 10).pulse(2, 3);
    EXPECT_EQ(feed(a.get(), e.values, 3, true),
            "pulse_distance 1\n"
            "pulse_start distance 1\n"
            "pulse_start[1] found at sample 1, value = 5000\n"
            "pulse_end  [1] found at sample 5, pulse length = 4, pulse avg length = 4\n"
            "pulse_distance 10\n"
            "pulse_start distance 14\n"
            "pulse_start[2] found at sample 15, value = 5000\n"
            "pulse_end  [2] found at sample 17, pulse length = 2, pulse avg length = 3\n");
}

// Two packets of pulses of 100 and 300 samples (1 0 1 1 0), 200 samples
// apart, with 2000 samples between the packets.
TEST(AmAnalyze, PulseLengthCoding)
{
    auto a = make_analyzer();
    envelope e;
    e.add(LOW, 10);
    for (int packet = 0; packet < 2; ++packet) {
        for (unsigned length : {300, 100, 300, 300}) {
            e.pulse(length, 200);
        }
        e.pulse(100, packet == 0 ? 2000 : 60000);
    }
    // signal ends at the first low value more than 50000 samples after the last pulse
    std::string out = feed(a.get(), e.values, 4096);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "*** signal_start = 4294957306, signal_end = 15811, signal_len = 25801, pulses_found = 10\n");
    EXPECT_EQ(after_signal_line(out),
            "Iteration 1. t: 200    min: 100 (4)    max: 300 (6)    delta 0\n"
            "Pulse coding: Short pulse length 100 - Long pulse length 300\n"
            "\n"
            "Short distance: 200, long distance: 200, packet distance: 2000\n"
            "\n"
            "p_limit: 200\n"
            "bitbuffer:: Number of rows: 2 \n"
            "[00] { 5} b0        : 10110\n"
            "[01] { 5} b0        : 10110\n");
    EXPECT_EQ(a->pulses_count, 0u);
    EXPECT_EQ(a->signal_start, 0u);
    EXPECT_EQ(a->pulses_found, 0u);
}

// Pulses of one length; distances of 1000 (a 0) and 2000 samples (a 1),
// 20000 samples between repetitions.
TEST(AmAnalyze, PulseDistanceCoding)
{
    auto a = make_analyzer();
    envelope e;
    e.add(LOW, 10);
    const int bits[] = {0, 1, 1, 0, 1, 0, 0, 1};
    for (int packet = 0; packet < 2; ++packet) {
        for (int bit : bits) {
            e.pulse(100, bit ? 2000 : 1000);
        }
        e.pulse(100, packet == 0 ? 20000 : 60000);
    }
    std::string out = feed(a.get(), e.values, 100000);
    EXPECT_EQ(after_signal_line(out),
            "Distance coding: Pulse length 100\n"
            "\n"
            "Short distance: 1000, long distance: 2000, packet distance: 20000\n"
            "\n"
            "p_limit: 100\n"
            "bitbuffer:: Number of rows: 2 \n"
            "[00] { 8} 69        : 01101001 \n"
            "[01] { 8} 69        : 01101001 \n");
}

TEST(AmAnalyze, ClassifyWithoutPendingPulses)
{
    auto a = make_analyzer();
    EXPECT_EQ(classify(a.get()), ""); // no pulse was ever recorded

    envelope e;
    e.add(LOW, 1).pulse(10, 60000);
    feed(a.get(), e.values, e.values.size());
    EXPECT_EQ(classify(a.get()),
            "Iteration 1. t: 0    min: 0 (0)    max: 0 (0)    delta 3567587328\n"
            "Iteration 2. t: 0    min: 0 (0)    max: 0 (0)    delta 0\n"
            "Distance coding: Pulse length 0\n"
            "\n"
            "Short distance: 1000000, long distance: 0, packet distance: 0\n"
            "\n"
            "p_limit: 0\n"
            "bitbuffer:: Number of rows: 0 \n");
}

TEST(AmAnalyze, TooManyPulsesEmptiesTheStoreAndSkipsTheBlock)
{
    auto a = make_analyzer();
    envelope e;
    e.add(LOW, 1);
    for (unsigned k = 0; k < AM_MAX_PULSES; ++k) {
        e.add(HIGH, 1).add(LOW, 1);
    }
    e.add(HIGH, 1).add(LOW, 1);
    std::string out = feed(a.get(), e.values, e.values.size());
    EXPECT_EQ(out, "Too many pulses detected, probably bad input data or input parameters\n");
    EXPECT_EQ(a->pulses_count, 0u);
    EXPECT_EQ(a->sample_pos, 1 + 2 * AM_MAX_PULSES); // the last pulse was never seen
    EXPECT_EQ(a->pulses_found, AM_MAX_PULSES);
    EXPECT_NE(a->signal_start, 0u);

    // the signal goes on with the next block
    feed(a.get(), envelope().add(LOW, 1).add(HIGH, 1).add(LOW, 1).values, 3);
    EXPECT_EQ(a->pulses_count, 1u);
    EXPECT_EQ(a->pulses_found, AM_MAX_PULSES + 1);
}

} // namespace
