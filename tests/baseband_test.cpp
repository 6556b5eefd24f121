#include "baseband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "logger.h"

namespace {

using amp_cu8_fn = float (*)(std::span<const uint8_t>, std::span<uint16_t>);
using amp_cs16_fn = float (*)(std::span<const int16_t>, std::span<uint16_t>);

// Only the amplitude tests use this fixture. Setup runs again before each of them, so it has to
// tolerate repeated calls within one process.
class Baseband : public ::testing::Test {
protected:
    void SetUp() override { baseband_init(); }
};

// One row of the table below: `iq` holds I, Q pairs and `expected` one value per pair, so it is
// half as long.
struct cu8_case {
    const char *name;
    amp_cu8_fn fn;
    std::vector<uint8_t> iq;
    std::vector<uint16_t> expected;
};

TEST_F(Baseband, AmplitudeValuesCu8)
{
    // The envelope rows equal the squares of 127 - x: 0 gives 16129, 255 gives 16384, and {100,
    // 200} gives 27 and -73. The magnitude rows centre on 128 instead. The estimate is 122 x
    // larger + 51 x smaller, so {0, 0} gives 128 x 173 = 22144. The true magnitude is scaled by
    // 128, so offsets 3 and -4 give 5 x 128 = 640.
    const cu8_case cases[] = {
            // 128 is zero, but the table centres on 127.5: silence reads 1 + 1
            {"envelope silence", envelope_detect, {128, 128, 128, 128}, {2, 2}},
            {"envelope zeros", envelope_detect, {0, 0}, {32258}},
            {"envelope full", envelope_detect, {255, 255}, {32768}},
            {"envelope mixed", envelope_detect, {100, 200}, {27 * 27 + 73 * 73}},
            {"nolut silence", envelope_detect_nolut, {128, 128}, {2}},
            {"nolut full", envelope_detect_nolut, {255, 255, 0, 0}, {32768, 32258}},
            {"magest silence", magnitude_est_cu8, {128, 128}, {0}},
            {"magest one axis", magnitude_est_cu8, {255, 128}, {127 * 122}},
            {"magest corner", magnitude_est_cu8, {0, 0}, {22144}},
            {"magest q larger", magnitude_est_cu8, {158, 88}, {40 * 122 + 30 * 51}},
            {"magtrue 3-4-5", magnitude_true_cu8, {131, 124}, {640}},
            {"magtrue corner", magnitude_true_cu8, {0, 0}, {23170}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        // One element more than the input has pairs. The function is given the longer span, so it
        // must take its count from the input and leave the last element at 0xdead.
        std::vector<uint16_t> out(c.expected.size() + 1, 0xdead);
        c.fn(c.iq, out);
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), 0xdead) << "wrote past len";
    }
}

TEST_F(Baseband, AmplitudeValuesCs16)
{
    // Results are on the same scale as for 8-bit input: the true magnitude is halved, so 3000 and
    // -4000 give 5000 / 2 = 2500, and the estimate is shifted right by 8. Both corner values
    // therefore match the 8-bit ones, 22144 and 23170.
    struct cs16_case {
        const char *name;
        amp_cs16_fn fn;
        std::vector<int16_t> iq;
        std::vector<uint16_t> expected;
    } const cases[] = {
            // |-32768| must be 32768, not wrap to -32768
            {"magest most negative", magnitude_est_cs16, {-32768, -32768}, {22144}},
            {"magest mixed signs", magnitude_est_cs16, {1000, -2000}, {(2000 * 122 + 1000 * 51) >> 8}},
            {"magtrue 3-4-5", magnitude_true_cs16, {3000, -4000}, {2500}},
            {"magtrue most negative", magnitude_true_cs16, {-32768, -32768}, {23170}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> out(c.expected.size());
        c.fn(c.iq, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(Baseband, TableMatchesPlainLoopForEveryByte)
{
    std::vector<uint8_t> iq;
    for (int i = 0; i < 256; ++i) {
        for (int q = 0; q < 256; ++q) {
            iq.push_back(static_cast<uint8_t>(i));
            iq.push_back(static_cast<uint8_t>(q));
        }
    }
    std::vector<uint16_t> lut(65536);
    std::vector<uint16_t> plain(65536);
    float level_lut = envelope_detect(iq, lut);
    float level_plain = envelope_detect_nolut(iq, plain);
    EXPECT_EQ(lut, plain);
    // Exact float equality is intended: equal outputs give equal totals, so the two levels may not
    // differ even in the last bit.
    EXPECT_EQ(level_lut, level_plain);
}

TEST_F(Baseband, MagnitudeEstimateStaysCloseToTrueMagnitude)
{
    // The fixed seed repeats the same samples on each run, so a failing sample index can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> iq(2 * 4096);
    for (auto &v : iq) {
        v = static_cast<int16_t>(dist(rng));
    }
    std::vector<uint16_t> est(4096);
    std::vector<uint16_t> exact(4096);
    magnitude_est_cs16(iq, est);
    magnitude_true_cs16(iq, exact);
    for (size_t k = 0; k < est.size(); ++k) {
        // Small magnitudes are left out because integer truncation would dominate the ratio, and a
        // zero would be divided by. From 1000 upwards one count is at most 0.1 percent.
        if (exact[k] < 1000) {
            continue;
        }
        double ratio = static_cast<double>(est[k]) / exact[k];
        // The weights 122 and 51 give a ratio from about 0.953, with one component zero, to about
        // 1.033. The lower bound is thus the tight one.
        ASSERT_GT(ratio, 0.95) << "sample " << k;
        ASSERT_LT(ratio, 1.05) << "sample " << k;
    }
}

TEST_F(Baseband, BlockLevels)
{
    std::vector<uint16_t> out(4);
    const uint8_t silence[] = {128, 128, 128, 128};
    // 42.1442 is 10 log10(16384), so a mean envelope of 16384 reads 0 dB. Silence has a mean of 2,
    // not 0, and so stays above the floor.
    EXPECT_FLOAT_EQ(envelope_detect(silence, out), static_cast<float>(10 * std::log10(2.0) - 42.1442));
    // No magnitude at all: the floor, not minus infinity.
    EXPECT_FLOAT_EQ(magnitude_est_cu8(silence, out), -84.2884f);
    const uint8_t full[] = {255, 255, 255, 255};
    // The mean is 32768, twice the 0 dB reference, hence 10 log10(2) = 3.0103.
    EXPECT_NEAR(envelope_detect(full, out), 3.0103, 1e-4);

    // One component at full scale is 0 dB on every amplitude scale.
    const uint8_t one_axis[] = {0, 128};
    const int16_t one_axis16[] = {-32768, 0};
    // The tolerances follow the arithmetic. The envelope is 16129 + 1 = 16130, about -0.07 dB. The
    // estimate is 128 x 122 = 15616 instead of 16384, about -0.42 dB. The true magnitude hits
    // 16384 exactly.
    EXPECT_NEAR(envelope_detect(one_axis, out), 0.0, 0.1);
    EXPECT_NEAR(magnitude_true_cu8(one_axis, out), 0.0, 1e-4);
    EXPECT_NEAR(magnitude_est_cu8(one_axis, out), 0.0, 0.5);
    EXPECT_NEAR(magnitude_true_cs16(one_axis16, out), 0.0, 1e-4);
    EXPECT_NEAR(magnitude_est_cs16(one_axis16, out), 0.0, 0.5);

    // A mean below 1 clamps to the floor: here 20 log10(0.5) would be 6 dB lower.
    const int16_t tiny[] = {2, 0, 0, 0};
    // The two samples give magnitudes 1 and 0, a mean of 0.5. The floor is the level of a mean of
    // 1: 84.2884 is 20 log10(16384).
    EXPECT_FLOAT_EQ(magnitude_true_cs16(tiny, out), -84.2884f);
}

TEST_F(Baseband, EmptyBlockGivesFloorAndWritesNothing)
{
    // The prefilled output shows that the span's size alone never causes a write. With no samples
    // there is also no mean to divide out, so each function has to return its floor.
    std::vector<uint16_t> out(2, 0xdead);
    std::span<const uint8_t> none8;
    std::span<const int16_t> none16;
    EXPECT_FLOAT_EQ(envelope_detect(none8, out), -42.1442f);
    EXPECT_FLOAT_EQ(envelope_detect_nolut(none8, out), -42.1442f);
    EXPECT_FLOAT_EQ(magnitude_est_cu8(none8, out), -84.2884f);
    EXPECT_FLOAT_EQ(magnitude_true_cu8(none8, out), -84.2884f);
    EXPECT_FLOAT_EQ(magnitude_est_cs16(none16, out), -84.2884f);
    EXPECT_FLOAT_EQ(magnitude_true_cs16(none16, out), -84.2884f);
    EXPECT_EQ(out, std::vector<uint16_t>(2, 0xdead));
}

TEST_F(Baseband, FullScaleDefaultBlockDoesNotWrapTheTotal)
{
    // 131072 x 32768 is exactly 2^32.
    std::vector<uint8_t> iq(2 * 131072, 255);
    std::vector<uint16_t> out(131072);
    // A total kept in 32 bits would wrap to 0 here and report the floor instead of 3 dB.
    EXPECT_NEAR(envelope_detect(iq, out), 3.0103, 1e-4);
    EXPECT_NEAR(envelope_detect_nolut(iq, out), 3.0103, 1e-4);
}

TEST(BasebandLowPass, StepResponse)
{
    lowpass_filter_state state{};
    std::vector<uint16_t> x(300, 1000);
    std::vector<int16_t> y(300);
    baseband_low_pass_filter(x, y, &state);
    // ((1000 + 0) x 1195) >> 14 and ((1000 + 1000) x 1195 + 72 x 13993) >> 14
    EXPECT_EQ(y[0], 72);
    EXPECT_EQ(y[1], 207);
    for (size_t i = 1; i < y.size(); ++i) {
        ASSERT_GE(y[i], y[i - 1]) << "overshoot at " << i;
    }
    // The truncating filter stops at the first fixed point below its
    // 999.6 DC gain: 2390000 - 2391 y < 16384 first holds at 993.
    EXPECT_EQ(y.back(), 993);
    // The output has already settled by sample 100, so the last 200 samples must hold it without
    // creeping.
    EXPECT_EQ(y[100], 993);
    EXPECT_EQ(state.prev_input, 1000);
    EXPECT_EQ(state.prev_output, 993);
}

TEST(BasebandLowPass, BlocksJoinWithoutSeam)
{
    std::mt19937 rng(3);
    // Stops at 32767 because the input carried between blocks is a signed 16-bit value. Larger
    // samples would change sign at the seam and the comparison would fail.
    std::uniform_int_distribution<int> dist(0, 32767);
    std::vector<uint16_t> x(1000);
    for (auto &v : x) {
        v = static_cast<uint16_t>(dist(rng));
    }
    std::vector<int16_t> whole(x.size());
    lowpass_filter_state s1{};
    baseband_low_pass_filter(x, whole, &s1);

    // The splits cover a first block of one sample, a cut in the middle and a last block of one
    // sample.
    for (size_t split : {size_t{1}, size_t{377}, size_t{999}}) {
        SCOPED_TRACE(split);
        std::vector<int16_t> parts(x.size());
        lowpass_filter_state s2{};
        baseband_low_pass_filter(std::span(x).first(split), parts, &s2);
        // The output span must be advanced by the same count as the input. The state, by contrast,
        // is passed on untouched from the first call.
        baseband_low_pass_filter(std::span(x).subspan(split), std::span(parts).subspan(split), &s2);
        EXPECT_EQ(parts, whole);
        EXPECT_EQ(s2.prev_input, s1.prev_input);
        EXPECT_EQ(s2.prev_output, s1.prev_output);
    }
}

TEST(BasebandLowPass, CarriedInputIsSigned16Bit)
{
    // Within a block 32768 is 32768; carried to the next block it reads back
    // as -32768.
    const uint16_t x[] = {32768, 0};
    int16_t y[2];
    lowpass_filter_state one{};
    baseband_low_pass_filter(x, y, &one);
    EXPECT_EQ(y[0], (32768 * 1195) >> 14);
    EXPECT_EQ(y[1], (32768 * 1195 + y[0] * 13993) >> 14);

    lowpass_filter_state two{};
    int16_t first, second;
    baseband_low_pass_filter(std::span(x, 1), std::span(&first, 1), &two);
    EXPECT_EQ(two.prev_input, -32768);
    baseband_low_pass_filter(std::span(x + 1, 1), std::span(&second, 1), &two);
    // The same two samples give 4431 in one block but -349 here, because the carried term enters
    // as -32768 x 1195. The negative sum is rounded down by the shift.
    EXPECT_EQ(second, (-32768 * 1195 + first * 13993) >> 14);
}

TEST(BasebandLowPass, EmptyBlockLeavesStateAlone)
{
    lowpass_filter_state state{123, -45};
    int16_t y = 7;
    // With no last sample to store, the function must keep both history values, or the next block
    // would start from a wrong history.
    baseband_low_pass_filter({}, std::span(&y, 1), &state);
    EXPECT_EQ(state.prev_output, 123);
    EXPECT_EQ(state.prev_input, -45);
    EXPECT_EQ(y, 7);
}

// Collects the log lines the discriminator emits on a coefficient update.
struct log_capture {
    std::vector<std::string> lines;
    // Static so that it can serve as a plain callback; the object comes back through `user`. The
    // level is written as a number, which is why expected lines begin with "5 ".
    static void handler(log_level level, const char *src, const char *msg, void *user)
    {
        auto *self = static_cast<log_capture *>(user);
        self->lines.push_back(std::to_string(level) + " " + src + ": " + msg);
    }
    // Registers its own address, so the object must stay in place while it lives.
    log_capture() { r_logger_set_log_handler(handler, this); }
    // Clears the handler and does not restore an earlier one, so captures must not overlap: the
    // end of an inner one would silence the outer.
    ~log_capture() { r_logger_set_log_handler(nullptr, nullptr); }
};

// A tone that turns by exactly pi/4 per sample (the corners and edge centres
// of a square), so every phase step is exactly 45 degrees in the integer
// estimate: direction +1 is a positive frequency offset of rate/8.
template <typename T>
std::vector<T> octagon_tone(size_t len, int amplitude, int centre, int direction)
{
    static const int pts[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    std::vector<T> iq;
    for (size_t n = 0; n < len; ++n) {
        // Backwards means walking the points in reverse. Starting from 8 x len keeps the unsigned
        // index from going below zero: with len 400, n = 1 gives 3199 % 8 = 7.
        auto const &p = pts[(direction > 0 ? n : 8 * len - n) % 8];
        iq.push_back(static_cast<T>(centre + amplitude * p[0]));
        iq.push_back(static_cast<T>(centre + amplitude * p[1]));
    }
    return iq;
}

TEST(BasebandFm, ToneSignAndMagnitudeCu8)
{
    log_capture quiet;
    for (int direction : {+1, -1}) {
        SCOPED_TRACE(direction);
        fm_discriminator_state state{};
        auto iq = octagon_tone<uint8_t>(400, 100, 128, direction);
        std::vector<int16_t> out(400);
        baseband_demod_FM(iq, out, 250000, 0.1f, &state);
        // pi/4 per sample is 8191; the truncating filter settles a few
        // counts below it.
        EXPECT_NEAR(out.back(), direction * 8191, 8);
        // Sample 300 already equals the last one, so the value checked above is the settled one
        // and not a point on the way there.
        EXPECT_EQ(out.back(), out[300]);
    }
}

TEST(BasebandFm, ToneSignAndMagnitudeCs16)
{
    log_capture quiet;
    for (int direction : {+1, -1}) {
        SCOPED_TRACE(direction);
        fm_discriminator_state state{};
        auto iq = octagon_tone<int16_t>(400, 20000, 0, direction);
        std::vector<int16_t> out(400);
        baseband_demod_FM_cs16(iq, out, 250000, 0.1f, &state);
        EXPECT_NEAR(out.back(), direction * 8191, 2);
    }
}

TEST(BasebandFm, SilenceCu8IsZeroAndCs16IsAQuarterTurn)
{
    log_capture quiet;
    fm_discriminator_state s8{};
    std::vector<uint8_t> silent8(2 * 300, 128);
    std::vector<int16_t> out(300, 99);
    baseband_demod_FM(silent8, out, 250000, 0.1f, &s8);
    // The output was filled with 99, so equality with zeros also proves that every sample was
    // written.
    EXPECT_EQ(out, std::vector<int16_t>(300, 0));

    // No special case for a zero sample in the 16-bit estimate: pi/4.
    fm_discriminator_state s16{};
    std::vector<int16_t> silent16(2 * 300, 0);
    baseband_demod_FM_cs16(silent16, out, 250000, 0.1f, &s16);
    // This is an eighth of a full turn where a half turn is 2^31. Its upper 16 bits are 8191, the
    // settled output checked next.
    EXPECT_EQ(s16.prev_phase, 0x1FFFFFFF);
    EXPECT_EQ(out.back(), 8191);
}

TEST(BasebandFm, MostNegativeSampleDoesNotOverflow)
{
    // (-32768)^2 + (-32768)^2 is 2^31: in 32 bits the product turns negative
    // and a steady carrier reads as a half turn per sample.
    log_capture quiet;
    fm_discriminator_state state{};
    std::vector<int16_t> iq(2 * 300, -32768);
    std::vector<int16_t> out(300);
    baseband_demod_FM_cs16(iq, out, 250000, 0.1f, &state);
    // Two equal samples have no angle between them, so a steady carrier must end with a phase step
    // of exactly 0.
    EXPECT_EQ(state.prev_phase, 0);
    EXPECT_NEAR(out.back(), 0, 2);
}

TEST(BasebandFm, CoefficientsAndCutoffUnits)
{
    // Up to 10000 the cutoff counts as microseconds and above that as Hz, so the first two rows
    // sit on either side of the limit: 10^6 / 10000 is 100 Hz. A fraction is relative to the rate:
    // 0.5 x 250000 = 125000 Hz.
    struct cutoff_case {
        float cutoff;
        const char *line;
    } const cases[] = {
            {10000.0f, "5 Baseband: low pass filter for 250000 Hz at cutoff 100 Hz, 10000.0 us"}, // us
            {10001.0f, "5 Baseband: low pass filter for 250000 Hz at cutoff 10001 Hz, 100.0 us"}, // Hz
            {0.5f, "5 Baseband: low pass filter for 250000 Hz at cutoff 125000 Hz, 8.0 us"},      // relative
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.cutoff);
        log_capture log;
        fm_discriminator_state state{};
        const uint8_t iq[2] = {128, 128};
        int16_t out;
        baseband_demod_FM(iq, std::span(&out, 1), 250000, c.cutoff, &state);
        // Comparing the whole list also checks that one call with fresh state logs exactly one
        // line.
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    }

    // b = 0.1: D = 1 / tan(0.05 pi) = 6.3138, e = 0.5 / 7.3138
    log_capture quiet;
    fm_discriminator_state state{};
    const uint8_t iq[2] = {128, 128};
    int16_t out;
    baseband_demod_FM(iq, std::span(&out, 1), 250000, 0.1f, &state);
    EXPECT_EQ(state.rate, 250000u);
    EXPECT_EQ(state.coef_a16[0], 32768);
    // (D - 1) x e x 32768 is about 11903.7 and is truncated, not rounded. In the same way e x
    // 32768 = 2240.2 gives the 2240 below.
    EXPECT_EQ(state.coef_a16[1], 11903);
    EXPECT_EQ(state.coef_b16[0], 2240);
    EXPECT_EQ(state.coef_b16[1], 2240);
}

TEST(BasebandFm, CoefficientsFollowRateChangesOnce)
{
    log_capture log;
    fm_discriminator_state state{};
    const uint8_t iq8[4] = {128, 128, 128, 128};
    const int16_t iq16[4] = {0, 0, 0, 0};
    int16_t out[2];
    baseband_demod_FM(iq8, out, 250000, 0.1f, &state);
    baseband_demod_FM(iq8, out, 250000, 0.1f, &state);
    // The line count stands for the number of coefficient computations: the second call at an
    // unchanged rate must reuse the stored set.
    EXPECT_EQ(log.lines.size(), 1u);
    baseband_demod_FM(iq8, out, 1000000, 0.1f, &state);
    baseband_demod_FM(iq8, out, 1000000, 0.1f, &state);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(state.rate, 1000000u);

    // The 16-bit path at the same rate still needs its own set.
    baseband_demod_FM_cs16(iq16, out, 1000000, 0.1f, &state);
    // The stored rate already equals 1000000 at this point, so comparing rates alone would leave
    // the 32-bit coefficients at zero.
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(state.coef_a32[0], int64_t{1} << 30);
    EXPECT_GT(state.coef_b32[0], 0);
    baseband_demod_FM_cs16(iq16, out, 1000000, 0.1f, &state);
    EXPECT_EQ(log.lines.size(), 3u);
}

TEST(BasebandFm, BlocksJoinWithoutSeam)
{
    log_capture quiet;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> dist(0, 255);
    std::vector<uint8_t> iq8(2 * 1000);
    for (auto &v : iq8) {
        v = static_cast<uint8_t>(dist(rng));
    }
    std::vector<int16_t> iq16(iq8.size());
    for (size_t k = 0; k < iq8.size(); ++k) {
        // Maps bytes onto the 16-bit range without overflow: 0 becomes -32768 and 255 becomes
        // 32512.
        iq16[k] = static_cast<int16_t>((iq8[k] - 128) * 256);
    }
    fm_discriminator_state a8{}, b8{}, a16{}, b16{};
    std::vector<int16_t> whole8(1000), parts8(1000), whole16(1000), parts16(1000);
    baseband_demod_FM(iq8, whole8, 250000, 0.1f, &a8);
    baseband_demod_FM(std::span(iq8).first(2 * 333), parts8, 250000, 0.1f, &b8);
    baseband_demod_FM(std::span(iq8).subspan(2 * 333), std::span(parts8).subspan(333), 250000, 0.1f, &b8);
    EXPECT_EQ(parts8, whole8);

    baseband_demod_FM_cs16(iq16, whole16, 250000, 0.1f, &a16);
    baseband_demod_FM_cs16(std::span(iq16).first(2 * 333), parts16, 250000, 0.1f, &b16);
    baseband_demod_FM_cs16(std::span(iq16).subspan(2 * 333), std::span(parts16).subspan(333), 250000, 0.1f, &b16);
    // Noise makes the phase step differ from sample to sample, so a previous sample or filter
    // value lost at the seam would show up in the output.
    EXPECT_EQ(parts16, whole16);
}

} // namespace
