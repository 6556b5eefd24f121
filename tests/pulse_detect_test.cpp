#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pulse_detect.h"
#include "pulse_detect_fsk.h"

namespace {

constexpr uint32_t RATE = 250000; // 250 samples per millisecond
constexpr int16_t NOISE = 100;
constexpr int16_t CARRIER = 8000;
constexpr int LEAD_IN = 2000; // more than the detector's settling time

using pairs = std::vector<std::pair<int, int>>;

struct detector_deleter {
    void operator()(pulse_detect *pd) const { pulse_detect_free(pd); }
};
using detector_ptr = std::unique_ptr<pulse_detect, detector_deleter>;

detector_ptr make_detector()
{
    detector_ptr pd(pulse_detect_create());
    EXPECT_NE(pd, nullptr);
    return pd;
}

// An AM envelope and its FM signal, built from runs of constant level.
struct test_signal {
    std::vector<int16_t> am;
    std::vector<int16_t> fm;
    std::vector<size_t> burst_start; // index of each carrier run's first sample

    void add(int n, int16_t level, int16_t freq = 0)
    {
        am.insert(am.end(), n, level);
        fm.insert(fm.end(), n, freq);
    }
    void burst(int n, int16_t level = CARRIER, int16_t freq = 0)
    {
        burst_start.push_back(am.size());
        add(n, level, freq);
    }
};

// Lead-in, then carrier/silence pairs, then a silence long enough to end any
// package.
test_signal ook_signal(const pairs &bursts, int16_t level = CARRIER, int16_t noise = NOISE)
{
    test_signal s;
    s.add(LEAD_IN, noise);
    for (auto const &[pulse, gap] : bursts) {
        s.burst(pulse, level);
        s.add(gap, noise);
    }
    s.add(30000, noise);
    return s;
}

struct package {
    int kind;
    uint64_t stream_pos;
    int32_t start_lag;
    int32_t end_lag;
    uint64_t block_end; // stream position just past the block in which it ended
    pairs widths;
    int32_t low_level;
    int32_t high_level;
    int32_t f1_estimate;
    int32_t f2_estimate;
};

package capture(int kind, const pulse_data &d, uint64_t block_end)
{
    package p{kind, d.stream_pos, d.start_lag, d.end_lag, block_end, {}, d.low_level, d.high_level, d.f1_estimate,
            d.f2_estimate};
    for (unsigned i = 0; i < d.pulse_count; ++i)
        p.widths.emplace_back(d.pulse[i], d.gap[i]);
    return p;
}

// Feeds the signal to the detector in blocks of `block` samples, the way the
// sample processing does, and collects every package.
std::vector<package> detect(pulse_detect *pd, const test_signal &s, size_t block, int fsk_mode = 0)
{
    auto ook = std::make_unique<pulse_data>();
    auto fsk = std::make_unique<pulse_data>();
    std::vector<package> found;
    for (size_t pos = 0; pos < s.am.size(); pos += block) {
        int const len = static_cast<int>(std::min(block, s.am.size() - pos));
        int kind;
        while ((kind = pulse_detect_package(pd, &s.am[pos], &s.fm[pos], len, RATE, pos, ook.get(), fsk.get(),
                        fsk_mode))
                != 0) {
            found.push_back(capture(kind, kind == PULSE_DATA_OOK ? *ook : *fsk, pos + len));
            if (found.size() > 100)
                return found; // a runaway detector; the caller's checks report it
        }
    }
    return found;
}

uint64_t total_width(const pairs &widths)
{
    uint64_t sum = 0;
    for (auto const &[pulse, gap] : widths)
        sum += static_cast<uint64_t>(pulse + gap);
    return sum;
}

pairs repeat(std::pair<int, int> pair, int count)
{
    return pairs(static_cast<size_t>(count), pair);
}

pairs concat(pairs a, const pairs &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PulseDetectCreate, StartsWithTheEnvelopeDefaults)
{
    auto pd = make_detector();
    EXPECT_EQ(pd->min_high, 1000);
    EXPECT_EQ(pd->snr_ratio, 8);
    EXPECT_EQ(pd->verbosity, 0u);
    EXPECT_EQ(pd->level_limit, 0);
    EXPECT_EQ(pd->detect_state, OOK_IDLE);
    EXPECT_EQ(pd->idle_count, 0);
    EXPECT_EQ(pd->low_estimate, 0);
    EXPECT_EQ(pd->high_estimate, 0);
    EXPECT_EQ(pd->sample_index, 0);
}

TEST(PulseDetectSetLevels, ConvertsDecibelsToSignalUnits)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char *name;
        int magnitude;
        float level, min_level, min_snr;
        int32_t level_limit, min_high, snr_ratio;
    };
    const row rows[] = {
            {"envelope defaults", 0, 0.0f, -12.1442f, 9.0f, 0, 1000, 8},
            {"magnitude defaults", 1, 0.0f, -12.1442f, 9.0f, 0, 4047, 3},
            {"envelope fixed level", 0, -20.0f, -12.1442f, 9.0f, 163, 1000, 8},
            {"magnitude fixed level", 1, -20.0f, -12.1442f, 9.0f, 1638, 4047, 3},
            {"level above 0 dB is adaptive", 0, 5.0f, -12.1442f, 9.0f, 0, 1000, 8},
            {"envelope -1 dB", 0, 0.0f, -1.0f, 3.0f, 0, 13014, 2},
            {"magnitude -1 dB", 1, 0.0f, -1.0f, 3.0f, 0, 14602, 1},
            // the high estimate is raised to its floor at every call before
            // any update cuts it to 16383, so the floor itself is not cut
            {"envelope floor above full scale", 0, 0.0f, 1.0f, 9.0f, 0, 20626, 8},
            {"magnitude floor above full scale", 1, 0.0f, 3.0f, 9.0f, 0, 23143, 3},
            {"huge minimum level and SNR clamp", 0, 0.0f, 100.0f, 400.0f, 0, INT32_MAX - 32769, 16383},
            {"infinite levels clamp", 1, -inf, inf, inf, 0, INT32_MAX - 32769, 16383},
            {"tiny levels give zero", 0, -1e30f, -1e30f, -30.0f, 0, 0, 0},
            {"NaN levels give zero", 0, nan, nan, nan, 0, 0, 0},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        auto pd = make_detector();
        pulse_detect_set_levels(pd.get(), r.magnitude, r.level, r.min_level, r.min_snr, 6);
        EXPECT_EQ(pd->magnitude_estimator, r.magnitude);
        EXPECT_EQ(pd->level_limit, r.level_limit);
        EXPECT_EQ(pd->min_high, r.min_high);
        EXPECT_EQ(pd->snr_ratio, r.snr_ratio);
        EXPECT_EQ(pd->verbosity, 6u);
    }
}

// Exact widths of clean OOK bursts, package boundaries included. Every row
// runs in one block and again cut into small blocks: a block boundary inside
// a pulse or gap must change nothing.
TEST(PulseDetectOok, CutsBurstsIntoExactWidths)
{
    pairs const max_bursts = repeat({20, 30}, 1201);

    struct expected_package {
        size_t first_burst;
        pairs widths;
    };
    struct row {
        const char *name;
        pairs bursts; // carrier, silence; the last silence is followed by 30000 more
        std::vector<expected_package> packages;
        bool splittable; // false where the ending depends on the call boundary
    };
    const row rows[] = {
            {"three pulses, end after ten times the longest", {{100, 200}, {300, 150}, {50, 0}},
                    {{0, {{100, 200}, {300, 150}, {50, 3001}}}}, true},
            {"ten samples are a pulse", {{10, 100}, {10, 100}, {10, 0}}, {{0, {{10, 100}, {10, 100}, {10, 2501}}}},
                    true},
            {"dropout of ten samples merges the pulses", {{100, 10}, {100, 0}}, {{0, {{210, 2501}}}}, true},
            {"eleven samples of silence are a gap", {{100, 11}, {100, 0}}, {{0, {{100, 11}, {100, 2501}}}}, true},
            {"longest pulse 250 ends at 10 ms", {{250, 3000}, {100, 0}}, {{0, {{250, 2501}}}, {1, {{100, 2501}}}},
                    true},
            {"longest pulse 251 ends at ten times its width", {{251, 3000}, {100, 0}},
                    {{0, {{251, 2511}}}, {1, {{100, 2501}}}}, true},
            {"100 ms ends any package", {{3000, 26000}, {100, 0}}, {{0, {{3000, 25001}}}, {1, {{100, 2501}}}},
                    true},
            {"a shorter silence keeps the package", {{300, 2900}, {100, 0}}, {{0, {{300, 2900}, {100, 3001}}}},
                    true},
            {"nine-sample spike first is dropped", {{9, 200}, {100, 200}, {100, 0}},
                    {{1, {{100, 200}, {100, 2501}}}}, true},
            {"spike as second pulse abandons the package", {{100, 200}, {9, 200}, {100, 0}},
                    {{2, {{100, 2501}}}}, true},
            {"late spike ends the package at the next sample", {{100, 200}, {100, 200}, {9, 50}, {100, 0}},
                    {{0, {{100, 200}, {100, 200}, {0, 10}}}, {3, {{100, 2501}}}}, false},
            {"1201 pulses split after the 1200th", max_bursts,
                    {{0, repeat({20, 30}, 1200)}, {1200, {{20, 2501}}}}, true},
    };

    for (auto const &r : rows) {
        test_signal const s = ook_signal(r.bursts);
        for (size_t block : {s.am.size(), size_t{1000}, size_t{7}}) {
            if (block != s.am.size() && !r.splittable)
                continue;
            SCOPED_TRACE(std::string(r.name) + ", block " + std::to_string(block));
            auto pd = make_detector();
            auto const found = detect(pd.get(), s, block);
            ASSERT_EQ(found.size(), r.packages.size());
            for (size_t k = 0; k < found.size(); ++k) {
                SCOPED_TRACE("package " + std::to_string(k));
                auto const &p = found[k];
                EXPECT_EQ(p.kind, PULSE_DATA_OOK);
                EXPECT_EQ(p.widths, r.packages[k].widths);
                uint64_t const start = s.burst_start[r.packages[k].first_burst];
                EXPECT_EQ(p.stream_pos, start);
                // Both lags count back from the end of the block in which the
                // package ended; the widths cover the package to its end.
                EXPECT_EQ(p.start_lag, static_cast<int32_t>(p.block_end - start));
                EXPECT_EQ(p.end_lag, static_cast<int32_t>(p.block_end - start - total_width(p.widths)));
                EXPECT_EQ(p.f2_estimate, 0);
            }
        }
    }
}

// Which amplitudes count as carrier depends on the noise floor, the minimum
// level, the minimum SNR and the fixed level.
TEST(PulseDetectOok, LevelsDecideWhatIsAPulse)
{
    struct row {
        const char *name;
        int magnitude;
        float level, min_level, min_snr;
        int16_t noise, amplitude;
        bool detected;
    };
    const row rows[] = {
            {"defaults, just above the threshold", 0, 0.0f, -12.1442f, 9.0f, NOISE, 700, true},
            {"defaults, just below the threshold", 0, 0.0f, -12.1442f, 9.0f, NOISE, 600, false},
            {"raised minimum level misses", 0, 0.0f, -2.1442f, 9.0f, NOISE, 5000, false},
            {"raised minimum level detects", 0, 0.0f, -2.1442f, 9.0f, NOISE, 6000, true},
            {"9 dB over a noise floor of 1000 misses", 0, 0.0f, -12.1442f, 9.0f, 1000, 5000, false},
            {"9 dB over a noise floor of 1000 detects", 0, 0.0f, -12.1442f, 9.0f, 1000, 5200, true},
            {"default SNR misses a weak pulse", 0, 0.0f, -12.1442f, 9.0f, 1000, 1800, false},
            {"3 dB SNR detects it", 0, 0.0f, -12.1442f, 3.0f, 1000, 1800, true},
            {"fixed level detects below the adaptive threshold", 0, -20.0f, -12.1442f, 9.0f, NOISE, 300, true},
            {"magnitude scale needs more", 1, 0.0f, -12.1442f, 9.0f, NOISE, 2300, false},
            {"magnitude scale detects", 1, 0.0f, -12.1442f, 9.0f, NOISE, 2400, true},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        auto pd = make_detector();
        pulse_detect_set_levels(pd.get(), r.magnitude, r.level, r.min_level, r.min_snr, 0);
        test_signal const s = ook_signal({{200, 300}, {200, 300}, {200, 0}}, r.amplitude, r.noise);
        auto const found = detect(pd.get(), s, s.am.size());
        if (!r.detected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].widths, (pairs{{200, 300}, {200, 300}, {200, 2501}}));
        // The estimates are tracked and reported whatever the threshold:
        // the floor hovers at the noise, the signal estimate above its floor.
        EXPECT_LE(std::abs(found[0].low_level - r.noise), 1);
        EXPECT_GE(found[0].high_level, pd->min_high);
        EXPECT_LE(found[0].high_level, 16383);
    }
}

TEST(PulseDetectOok, NoPackageBeforeTheNoiseFloorSettles)
{
    // A carrier from the very first sample: even with a fixed threshold it
    // only trains the noise floor until 1025 idle samples have passed.
    auto pd = make_detector();
    pulse_detect_set_levels(pd.get(), 0, -20.0f, -12.1442f, 9.0f, 0);
    test_signal s;
    s.add(3000, CARRIER);
    s.add(30000, NOISE);
    auto const found = detect(pd.get(), s, s.am.size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].stream_pos, 1025u);
    EXPECT_EQ(found[0].widths, (pairs{{3000 - 1025, 19751}}));
    // The floor climbed toward the carrier meanwhile and stays there: it only
    // moves while idle.
    EXPECT_GT(found[0].low_level, 4000);
    EXPECT_LT(found[0].low_level, CARRIER);
    // Back in silence it falls to the true noise floor.
    EXPECT_LE(std::abs(pd->low_estimate - NOISE), 1);
}

TEST(PulseDetectOok, VeryLongPulseStillBoundsTheGap)
{
    // A stuck carrier of 3e8 samples (20 minutes at 250 kHz) was the longest
    // pulse: ten times it is past 32 bits, and a silence of 2501 samples is
    // still far from ending the package on the 10 ms rule.
    auto pd = make_detector();
    auto ook = std::make_unique<pulse_data>();
    auto fsk = std::make_unique<pulse_data>();
    pulse_data_clear(ook.get());
    pulse_data_clear(fsk.get());
    ook->pulse[0] = 300000000;
    pd->detect_state = OOK_GAP;
    pd->idle_count = 1025;
    pd->longest_pulse = 300000000;
    std::vector<int16_t> silence(3000, NOISE);
    EXPECT_EQ(pulse_detect_package(pd.get(), silence.data(), silence.data(), 3000, RATE, 0, ook.get(), fsk.get(), 0), 0);
    EXPECT_EQ(pd->detect_state, OOK_GAP);
    EXPECT_EQ(pd->run_length, 3000);
}

TEST(PulseDetectOok, EndlessCarrierHoldsTheLargestWidth)
{
    // A carrier of 2^31 samples (2.4 hours at 250 kHz) reaches the largest
    // width; the width stays there, and a dropout adds nothing past it.
    auto pd = make_detector();
    auto ook = std::make_unique<pulse_data>();
    auto fsk = std::make_unique<pulse_data>();
    pulse_data_clear(ook.get());
    pulse_data_clear(fsk.get());
    pd->detect_state = OOK_PULSE;
    pd->idle_count = 1025;
    pd->low_estimate = NOISE;
    pd->high_estimate = CARRIER;
    pd->run_length = INT32_MAX - 10;
    std::vector<int16_t> carrier(100, CARRIER);
    EXPECT_EQ(pulse_detect_package(pd.get(), carrier.data(), carrier.data(), 100, RATE, 0, ook.get(), fsk.get(), 0), 0);
    EXPECT_EQ(pd->detect_state, OOK_PULSE);
    EXPECT_EQ(pd->run_length, INT32_MAX);

    // a dropout of a few samples after such a pulse joins it again
    pd->run_length = 0;
    ook->pulse[0] = INT32_MAX - 2;
    ook->pulse_count = 0;
    pd->detect_state = OOK_GAP_START;
    test_signal dropout;
    dropout.add(3, NOISE);
    dropout.add(1, CARRIER);
    EXPECT_EQ(pulse_detect_package(pd.get(), dropout.am.data(), dropout.am.data(), static_cast<int>(dropout.am.size()),
                      RATE, 0, ook.get(), fsk.get(), 0),
            0);
    EXPECT_EQ(pd->detect_state, OOK_PULSE);
    EXPECT_EQ(pd->run_length, INT32_MAX);
}

TEST(PulseDetectOok, IdleShortcutMatchesTheStateMachine)
{
    // Without debug output the detector follows the noise floor in a tight
    // loop between packages; with the histogram on it runs every sample
    // through the state machine. Both must cut the same packages and leave
    // the same estimates, whatever the noise, levels and block size.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(0, 400);
    std::uniform_int_distribution<int> width(1, 400);
    std::uniform_int_distribution<int> level(300, 9000);
    test_signal s;
    s.add(1500, NOISE);
    // On steady noise of 100 the floor alternates between 99 and 100, so a
    // rising edge needs more than 617 or 618: bursts led by a sample on
    // either side of the edge, in both phases of the floor.
    for (int16_t edge : {617, 618, 619}) {
        for (int pad : {3000, 3001}) {
            s.add(pad, NOISE);
            s.add(1, edge);
            s.add(200, CARRIER);
        }
    }
    for (int k = 0; k < 400; ++k) {
        int const carrier = level(rng);
        for (int n = width(rng); n > 0; --n)
            s.add(1, static_cast<int16_t>(carrier + noise(rng)), static_cast<int16_t>(noise(rng) * 20 - 4000));
        for (int n = k % 9 == 0 ? 4000 : width(rng); n > 0; --n)
            s.add(1, static_cast<int16_t>(noise(rng) - 100));
    }
    for (size_t block : {s.am.size(), size_t{4096}, size_t{333}}) {
        SCOPED_TRACE(block);
        auto fast = make_detector();
        auto traced = make_detector();
        pulse_detect_set_levels(traced.get(), 0, 0.0f, -12.1442f, 9.0f, 5);
        testing::internal::CaptureStderr();
        auto const expected = detect(traced.get(), s, block);
        testing::internal::GetCapturedStderr();
        auto const found = detect(fast.get(), s, block);
        ASSERT_GT(expected.size(), 10u);
        ASSERT_EQ(found.size(), expected.size());
        for (size_t k = 0; k < found.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(found[k].kind, expected[k].kind);
            EXPECT_EQ(found[k].stream_pos, expected[k].stream_pos);
            EXPECT_EQ(found[k].start_lag, expected[k].start_lag);
            EXPECT_EQ(found[k].end_lag, expected[k].end_lag);
            EXPECT_EQ(found[k].widths, expected[k].widths);
            EXPECT_EQ(found[k].low_level, expected[k].low_level);
            EXPECT_EQ(found[k].high_level, expected[k].high_level);
            EXPECT_EQ(found[k].f1_estimate, expected[k].f1_estimate);
        }
        EXPECT_EQ(fast->low_estimate, traced->low_estimate);
        EXPECT_EQ(fast->high_estimate, traced->high_estimate);
        EXPECT_EQ(fast->idle_count, traced->idle_count);
        EXPECT_EQ(fast->detect_state, traced->detect_state);
    }
}

// One carrier burst whose FM signal alternates between +8000 and -8000 in
// runs of 50 samples, starting high, with the last frequency held through
// the silence after it.
constexpr int RUN = 50;
constexpr int16_t DEVIATION = 8000;

test_signal fsk_signal(int runs)
{
    test_signal s;
    s.add(LEAD_IN, NOISE);
    s.burst_start.push_back(s.am.size());
    int16_t freq = DEVIATION;
    for (int r = 0; r < runs; ++r) {
        freq = r % 2 == 0 ? DEVIATION : -DEVIATION;
        s.add(RUN, CARRIER, freq);
    }
    s.add(20000, NOISE, freq);
    return s;
}

TEST(PulseDetectFskPackage, FirstBurstWithManyRunsIsFsk)
{
    // The classic detector sees the first FM sample after the package start,
    // so the first run is one full run; the last run goes on through the ten
    // samples of silence and the wrap-up.
    pairs const classic_runs = concat(repeat({RUN, RUN}, 17), {{RUN, RUN + 10}});
    // The minmax detector skips 40 samples and treats the first plateau as
    // the midpoint, so the leading gap spans the rest of the first run and
    // the second; the run in progress at the end is not stored.
    pairs const minmax_runs = concat({{0, 2 * RUN - 40}}, repeat({RUN, RUN}, 16));

    struct row {
        const char *name;
        int runs;
        int fsk_mode;
        int kind;
        pairs widths;
        bool lower_first; // minmax reports the lower frequency first
    };
    const row rows[] = {
            {"classic, 36 runs", 36, 0, PULSE_DATA_FSK, classic_runs, false},
            {"minmax, 36 runs", 36, 1, PULSE_DATA_FSK, minmax_runs, true},
            {"any other mode is minmax", 36, 2, PULSE_DATA_FSK, minmax_runs, true},
            {"classic, 34 runs stay OOK", 34, 0, PULSE_DATA_OOK, {{34 * RUN, 17001}}, false},
            {"minmax, 34 runs stay OOK", 34, 1, PULSE_DATA_OOK, {{34 * RUN, 17001}}, false},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        auto pd = make_detector();
        test_signal const s = fsk_signal(r.runs);
        auto const found = detect(pd.get(), s, s.am.size(), r.fsk_mode);
        ASSERT_EQ(found.size(), 1u);
        auto const &p = found[0];
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.widths, r.widths);
        EXPECT_EQ(p.stream_pos, s.burst_start[0]);
        if (r.kind == PULSE_DATA_OOK)
            continue;
        // The package ends ten samples after the burst.
        EXPECT_EQ(p.end_lag, static_cast<int32_t>(s.am.size() - (s.burst_start[0] + r.runs * RUN + 10)));
        // Classic settles on the plateaus; minmax also takes in the first
        // sample of every opposite run, which pulls it a few percent inward.
        int const first = r.lower_first ? -DEVIATION : DEVIATION;
        int const tolerance = r.lower_first ? DEVIATION / 10 : 100;
        EXPECT_LE(std::abs(p.f1_estimate - first), tolerance);
        EXPECT_LE(std::abs(p.f2_estimate + first), tolerance);
        EXPECT_LE(std::abs(p.low_level - NOISE), 1);
    }
}

// Feeds FM samples straight to one FSK detector.
struct fsk_feed {
    fsk_detect fsk;
    std::unique_ptr<pulse_data> data = std::make_unique<pulse_data>();
    bool minmax;

    explicit fsk_feed(bool use_minmax) : minmax(use_minmax) { pulse_detect_fsk_init(&fsk); }

    void add(int n, int16_t fm)
    {
        for (int k = 0; k < n; ++k) {
            if (minmax)
                pulse_detect_fsk_minmax(&fsk, fm, data.get());
            else
                pulse_detect_fsk_classic(&fsk, fm, data.get());
        }
    }
    pairs widths() const
    {
        pairs w;
        for (unsigned i = 0; i < data->pulse_count; ++i)
            w.emplace_back(data->pulse[i], data->gap[i]);
        return w;
    }
};

TEST(PulseDetectFskClassic, StartsOnlyOnAClearStepAfterSettling)
{
    struct row {
        const char *name;
        int settle; // samples at 0 before the step
        int16_t step;
        int after; // samples at the step value, the first is the step
        uint32_t state;
        uint32_t pulse_count;
        int32_t pulse0, gap0;
    };
    const row rows[] = {
            {"constant signal stays", 500, 0, 1, FSK_INIT, 0, 0, 0},
            {"rise of 3001 after 10 samples opens with a gap", 10, 3001, 1, FSK_F1, 1, 0, 11},
            {"fall of 3001 after 10 samples opens with a pulse", 10, -3001, 1, FSK_F2, 0, 11, 0},
            {"a step of 3000 is not enough", 10, 3000, 100, FSK_INIT, 0, 0, 0},
            {"a step on the ninth sample is averaged in", 8, 5000, 100, FSK_INIT, 0, 0, 0},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        fsk_feed f(false);
        f.add(r.settle, 0);
        f.add(r.after, r.step);
        EXPECT_EQ(f.fsk.run_state, r.state);
        EXPECT_EQ(f.data->pulse_count, r.pulse_count);
        EXPECT_EQ(f.data->pulse[0], r.pulse0);
        EXPECT_EQ(f.data->gap[0], r.gap0);
    }
}

TEST(PulseDetectFskClassic, MergesGlitchesIntoTheSurroundingRun)
{
    struct row {
        const char *name;
        std::vector<std::pair<int, int16_t>> runs;
        pairs widths; // after the wrap-up
    };
    // The first run also counts the sample that ends it, so it is given one
    // sample short; the wrap-up counts one sample for the last run.
    const row rows[] = {
            {"9-sample F1 between F2 runs", {{29, 8000}, {30, -8000}, {9, 8000}, {30, -8000}, {30, 8000}},
                    {{30, 69}, {30, 0}}},
            {"9-sample F2 between F1 runs", {{29, 8000}, {30, -8000}, {30, 8000}, {9, -8000}, {30, 8000}},
                    {{30, 30}, {69, 0}}},
            {"10-sample runs are kept", {{29, 8000}, {30, -8000}, {10, 8000}, {30, -8000}, {30, 8000}},
                    {{30, 30}, {10, 30}, {30, 0}}},
            {"wrap-up closes an F2 run as a gap", {{29, 8000}, {30, -8000}, {30, 8000}, {30, -8000}},
                    {{30, 30}, {30, 30}}},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.name);
        fsk_feed f(false);
        for (auto const &[n, fm] : r.runs)
            f.add(n, fm);
        pulse_detect_fsk_wrap_up(&f.fsk, f.data.get());
        EXPECT_EQ(f.widths(), r.widths);
    }
}

TEST(PulseDetectFskMinmax, SkipsTheStartAndSlicesAtTheMidpoint)
{
    fsk_feed f(true);
    f.add(40, 5000);
    EXPECT_EQ(f.fsk.run_state, FSK_INIT);
    EXPECT_EQ(f.fsk.run_length, 0u);
    f.add(10, 5000);
    for (int r = 1; r < 8; ++r)
        f.add(50, r % 2 == 0 ? 5000 : -5000);
    // Samples 40 to 49 equal the midpoint and count as F2, so the first gap
    // covers samples 40 to 100; then every run is 50 samples, and the F2 run
    // in progress is not stored.
    EXPECT_EQ(f.widths(), (pairs{{0, 61}, {50, 50}, {50, 50}}));
    EXPECT_EQ(f.data->pulse[3], 50);
    EXPECT_EQ(f.fsk.run_state, FSK_F2);
    // f1 follows the F2 runs, f2 the F1 runs.
    EXPECT_LT(f.fsk.f1_est, 0);
    EXPECT_GT(f.fsk.f2_est, 0);
}

TEST(PulseDetectFsk, LongBurstKeepsTheLatestRuns)
{
    // 5000 runs of 20 samples. Classic stores 2499 complete gaps; minmax
    // skips the first two runs and joins the next two into its first gap,
    // so it stores 2498. Three shifts drop 1800 of them.
    struct row {
        bool minmax;
        uint32_t final_count;
    };
    for (auto const &[minmax, final_count] : {row{false, 699}, row{true, 698}}) {
        SCOPED_TRACE(minmax ? "minmax" : "classic");
        fsk_feed f(minmax);
        uint32_t previous = 0;
        uint32_t highest = 0;
        int shifts = 0;
        for (int r = 0; r < 5000; ++r) {
            for (int k = 0; k < 20; ++k) {
                f.add(1, r % 2 == 0 ? 8000 : -8000);
                uint32_t const count = f.data->pulse_count;
                if (count < previous) {
                    EXPECT_EQ(count, 600u);
                    ++shifts;
                }
                highest = std::max(highest, count);
                previous = count;
            }
        }
        EXPECT_EQ(shifts, 3);
        EXPECT_LE(highest, 1199u);
        EXPECT_EQ(f.data->pulse_count, final_count);
        EXPECT_EQ(f.widths(), repeat({20, 20}, static_cast<int>(final_count)));
        if (minmax)
            continue;
        // One more F1 run closed by the wrap-up, on a slot the shift left
        // behind: its gap must read 0.
        f.add(20, 8000);
        pulse_detect_fsk_wrap_up(&f.fsk, f.data.get());
        EXPECT_EQ(f.widths(), concat(repeat({20, 20}, static_cast<int>(final_count) + 1), {{20, 0}}));
    }
}

TEST(PulseDetect, UnknownStatesAreReportedAndReset)
{
    auto pd = make_detector();
    auto ook = std::make_unique<pulse_data>();
    auto fsk = std::make_unique<pulse_data>();
    int16_t const am[1] = {NOISE};
    int16_t const fm[1] = {0};

    pd->detect_state = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pulse_detect_package(pd.get(), am, fm, 1, RATE, 0, ook.get(), fsk.get(), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demod_OOK(): Unknown state!!\n");
    EXPECT_EQ(pd->detect_state, OOK_IDLE);

    for (bool minmax : {false, true}) {
        SCOPED_TRACE(minmax ? "minmax" : "classic");
        fsk_feed f(minmax);
        f.fsk.skip_count = 0;
        f.fsk.run_state = 7;
        testing::internal::CaptureStderr();
        f.add(2, 8000); // the error state is absorbing: reported once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), minmax
                        ? "pulse_detect_fsk_minmax(): Unknown FSK state!!\n"
                        : "pulse_detect_fsk_classic(): Unknown FSK state!!\n");
        EXPECT_EQ(f.fsk.run_state, FSK_ERROR);
        EXPECT_EQ(f.data->pulse_count, 0u);
    }
}

std::string histogram_text(const int (&counts)[37])
{
    std::string text;
    char line[64];
    for (int k = 0; k < 37; ++k) {
        snprintf(line, sizeof line, ">%3d dB: %5d smps\n", 3 - k, counts[k]);
        text += line;
    }
    return text;
}

TEST(PulseDetectDebug, HistogramBinsFollowTheSignalScale)
{
    // Values on and around the bin thresholds: 0 dB starts above 16383, the
    // -1 dB bin above 13014 (envelope) or 14602 (magnitude).
    int16_t const am[] = {32767, 16384, 16383, 14000, 13014, 0};
    int16_t const fm[6] = {};
    struct row {
        int magnitude;
        std::vector<int> bins; // bin of each sample
    };
    const row rows[] = {
            {0, {0, 3, 4, 4, 5, 36}},
            {1, {0, 3, 4, 5, 6, 36}},
    };
    for (auto const &r : rows) {
        SCOPED_TRACE(r.magnitude ? "magnitude" : "envelope");
        auto pd = make_detector();
        pulse_detect_set_levels(pd.get(), r.magnitude, 0.0f, -12.1442f, 9.0f, 7);
        auto ook = std::make_unique<pulse_data>();
        auto fsk = std::make_unique<pulse_data>();
        int counts[37] = {};
        for (int bin : r.bins)
            counts[bin] += 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pulse_detect_package(pd.get(), am, fm, 6, RATE, 0, ook.get(), fsk.get(), 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nOut of data\n" + histogram_text(counts));
    }
}

TEST(PulseDetectDebug, PackageEndReportsLevels)
{
    // Envelope scale, noise at 0 and pulses at 16000: the histogram uses the
    // envelope bins, the level line the magnitude bins.
    std::string const levels = "Levels low: -36 dB  high: -4 dB  thres: -10 dB  hyst: (-9 to -11 dB)\n";
    for (int verbosity : {5, 6}) {
        SCOPED_TRACE(verbosity);
        auto pd = make_detector();
        pulse_detect_set_levels(pd.get(), 0, 0.0f, -12.1442f, 9.0f, verbosity);
        test_signal const s = ook_signal({{1000, 1000}, {1000, 1000}, {1000, 0}}, 16000, 0);
        auto ook = std::make_unique<pulse_data>();
        auto fsk = std::make_unique<pulse_data>();
        int const len = static_cast<int>(s.am.size());
        testing::internal::CaptureStderr();
        int const kind = pulse_detect_package(pd.get(), s.am.data(), s.fm.data(), len, RATE, 0, ook.get(),
                fsk.get(), 0);
        std::string const text = testing::internal::GetCapturedStderr();
        ASSERT_EQ(kind, PULSE_DATA_OOK);
        if (verbosity == 5) {
            EXPECT_EQ(text, levels);
            continue;
        }
        int counts[37] = {};
        counts[4] = 3000;
        counts[36] = pd->sample_index + 1 - 3000;
        EXPECT_EQ(text, "\nPULSE_DATA_OOK EOP\n" + histogram_text(counts) + levels);
    }
}

} // namespace
