// Slicers are fed hand-made packages at 250 kHz (one sample = 4 us) and a
// fake decoder that records the rows of every buffer it is given, so each
// case states exactly which bits a line code must yield.
#include "pulse_slicer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "logger.h"

namespace {

using slicer_fn = int (*)(const pulse_data *, r_decoder *);
using pairs_t = std::vector<std::pair<int, int>>;

constexpr uint32_t RATE = 250000;

// One string per row: an "S" for each sync mark counted before the row's
// bits, then the bits as "0"/"1"; rows joined by "/".
std::string render_rows(const bitbuffer *bits)
{
    std::string out;
    for (unsigned r = 0; r < bits->num_rows; ++r) {
        if (r > 0) {
            out += '/';
        }
        out.append(bits->sync_counts[r], 'S');
        const uint8_t *row = &bits->row_data[0][0] + r * BITBUFFER_ROW_BYTES;
        for (unsigned i = 0; i < bits->bits_per_row[r]; ++i) {
            out += ((row[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        }
    }
    return out;
}

struct decode_capture {
    std::vector<std::string> runs;
    int result = 1;
};

int fake_decode(r_decoder *decoder, bitbuffer *bits)
{
    auto *cap = static_cast<decode_capture *>(decoder->instance_ctx);
    cap->runs.push_back(render_rows(bits));
    return cap->result;
}

// Log messages are compared as "L<level> <src>: <msg>".
std::string log_line(int level, const char *src, const char *msg)
{
    std::string line = "L";
    line += std::to_string(level);
    line += ' ';
    line += src;
    line += ": ";
    line += msg;
    return line;
}

void capture_log(log_level level, const char *src, const char *msg, void *userdata)
{
    static_cast<std::vector<std::string> *>(userdata)->push_back(log_line(level, src, msg));
}

const char *record_string(const data_record *data, const char *key)
{
    for (; data; data = data->next) {
        if (strcmp(data->key, key) == 0 && data->type == VT_STRING) {
            return static_cast<const char *>(data->value.v_ptr);
        }
    }
    return "";
}

// Decoder log records, by their "src" and "msg"; the callback owns the record.
std::vector<std::string> *decoder_log_lines = nullptr;
void capture_decoder_log(r_decoder *, int level, data_record *data)
{
    if (decoder_log_lines) {
        decoder_log_lines->push_back(log_line(level, record_string(data, "src"), record_string(data, "msg")));
    }
    data_free(data);
}

struct timings {
    float short_us;
    float long_us;
    float reset_us;
    float gap_us = 0;
    float sync_us = 0;
    float tolerance_us = 0;
};

class PulseSlicerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        r_logger_set_log_handler(capture_log, &logs);
        decoder_log_lines = &decoder_logs;
    }
    void TearDown() override
    {
        r_logger_set_log_handler(nullptr, nullptr);
        decoder_log_lines = nullptr;
    }

    r_decoder make_decoder(timings t, int verbose = 0)
    {
        r_decoder d{};
        d.protocol_number = 7;
        d.name = "Fake";
        d.short_us = t.short_us;
        d.long_us = t.long_us;
        d.reset_us = t.reset_us;
        d.gap_us = t.gap_us;
        d.sync_us = t.sync_us;
        d.tolerance_us = t.tolerance_us;
        d.decode_cb = fake_decode;
        d.verbose = verbose;
        d.log_cb = capture_decoder_log;
        d.instance_ctx = &cap;
        return d;
    }

    // Widths in samples at 250 kHz.
    const pulse_data *package(const pairs_t &pairs)
    {
        pkg = pulse_data{};
        pkg.sample_rate = RATE;
        for (auto const &[p, g] : pairs) {
            pkg.pulse[pkg.pulse_count] = p;
            pkg.gap[pkg.pulse_count] = g;
            pkg.pulse_count++;
        }
        return &pkg;
    }

    decode_capture cap;
    std::vector<std::string> logs;
    std::vector<std::string> decoder_logs;
    pulse_data pkg;
};

pairs_t repeat(std::pair<int, int> pair, unsigned n, pairs_t tail)
{
    pairs_t out(n, pair);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

struct slice_case {
    const char *name;
    slicer_fn slicer;
    timings t;
    pairs_t pairs;
    std::vector<std::string> runs; // rows seen by each decode run, in order
};

// Timings in us; the widths in samples are a quarter of that.
const std::vector<slice_case> &slice_cases()
{
    static const std::vector<slice_case> cases = {
        // NRZ, bit period 25 samples, sent 4% slow (26). A 12-bit alternating
        // preamble gives the true period, so the 338-sample pulse is 13 bits,
        // not the 14 the nominal rate makes of it; the final gap adds at most
        // reset / period = 10 zeros.
        {"pcm_nrz_preamble_refines_rate", pulse_slicer_pcm, {100, 100, 1000},
                repeat({26, 26}, 6, {{338, 26}, {26, 1000}}),
                {"101010101010" "1111111111111" "0" "1" "0000000000"}},
        // Only 10 preamble bits and 12 bits near the nominal widths: too few
        // to measure, so the nominal rate slices the long pulse as 14 bits.
        {"pcm_nrz_short_preamble_keeps_nominal_rate", pulse_slicer_pcm, {100, 100, 1000},
                repeat({26, 26}, 5, {{338, 26}, {26, 1000}}),
                {"1010101010" "11111111111111" "0" "1" "0000000000"}},
        // No single-bit pairs, but 24 bits of widths near 1 and 2 periods
        // measure the true period of 26 samples.
        {"pcm_nrz_measured_rate", pulse_slicer_pcm, {100, 100, 1000},
                repeat({52, 26}, 7, {{338, 26}, {52, 1000}}),
                {"110110110110110110110" "1111111111111" "0" "11" "0000000000"}},
        // Row gap 100, reset 250 samples: 150 starts a row, 300 ends the
        // message; zero runs are capped at row_gap / period = 4.
        {"pcm_nrz_rows_and_reset", pulse_slicer_pcm, {100, 100, 1000, 400},
                {{25, 25}, {25, 150}, {50, 300}, {25, 1000}},
                {"1010000/110000", "10000"}},
        // RZ: 1 = 25-sample pulse in a 50-sample period. The 60-sample pulse
        // is out of tolerance (50 / 4 = 12), so everything before it is dropped.
        {"pcm_rz_strict_clears", pulse_slicer_pcm, {100, 200, 1000},
                repeat({25, 25}, 4, {{60, 40}, {25, 75}, {25, 1000}}),
                {"10100000"}},

        // No tolerance: midpoint 75 samples is a 0, 76 a 1; the row gap (200)
        // bounds the 1 and starts a row; a gap of reset (300) ends the message.
        {"ppm_midpoint_and_row_gap", pulse_slicer_ppm, {200, 400, 1200, 800},
                {{25, 75}, {25, 76}, {25, 199}, {25, 200}, {25, 50}, {25, 300}, {25, 100}, {25, 1000}},
                {"011/0", "1"}},
        // Tolerance 10 samples, exclusive: 59 is a 0, 60 fits nothing and
        // starts a row; syncs at 150 and 155 mark rows.
        {"ppm_tolerance_and_sync", pulse_slicer_ppm, {200, 400, 1200, 0, 600, 40},
                {{25, 150}, {25, 59}, {25, 60}, {25, 91}, {25, 155}, {25, 41}, {25, 1000}},
                {"S0/1/S0"}},

        // No tolerance, no sync: the midpoint 75 is a 1, 76 a 0; a gap above
        // the row gap (150) starts a row.
        {"pwm_midpoint_and_row_gap", pulse_slicer_pwm, {200, 400, 1200, 600},
                {{75, 50}, {76, 160}, {50, 1000}},
                {"10/1"}},
        // A pulse below every range is ignored, and the row gap after it does
        // not add a second empty row; a pulse between the ranges does.
        {"pwm_tolerance_rows", pulse_slicer_pwm, {200, 400, 1200, 600, 0, 40},
                {{50, 50}, {100, 160}, {5, 160}, {75, 50}, {100, 1000}},
                {"10//0"}},
        {"pwm_sync_below_short", pulse_slicer_pwm, {200, 400, 1200, 0, 100},
                {{20, 50}, {37, 50}, {38, 50}, {76, 1000}},
                {"SS10"}},
        {"pwm_sync_between", pulse_slicer_pwm, {200, 600, 1200, 0, 400},
                {{75, 50}, {76, 50}, {125, 50}, {126, 1000}},
                {"1/SS0"}},
        {"pwm_sync_above_long", pulse_slicer_pwm, {200, 400, 1200, 0, 800},
                {{150, 50}, {151, 50}, {50, 1000}},
                {"0/S1"}},

        // Half-bit 50 samples: a transition counts once more than 75 samples
        // have passed since the last one; every message starts with a 0.
        {"manchester_bits", pulse_slicer_manchester_zerobit, {200, 0, 1200},
                {{50, 50}, {100, 50}, {50, 100}, {50, 1000}},
                {"00110"}},
        {"manchester_reset_rearms", pulse_slicer_manchester_zerobit, {200, 0, 1200},
                {{50, 50}, {100, 400}, {50, 50}, {50, 1000}},
                {"001", "00"}},
        {"manchester_exactly_one_and_a_half", pulse_slicer_manchester_zerobit, {200, 0, 1200},
                {{75, 25}, {50, 1000}},
                {"00"}},
        {"manchester_just_above_one_and_a_half", pulse_slicer_manchester_zerobit, {200, 0, 1200},
                {{76, 25}, {50, 1000}},
                {"01"}},
        // Window 40..110 samples: the gap of 200 and the final silence are
        // outside it, each restarting a row with its implied 0.
        {"manchester_window_resync", pulse_slicer_manchester_zerobit, {200, 0, 1200, 0, 0, 40},
                {{50, 50}, {100, 200}, {50, 50}, {50, 1000}},
                {"001/000/0"}},

        // Two short elements are a 1, one long a 0; the buffer is kept, so
        // the second report carries the first message too.
        {"dmc_two_messages_accumulate", pulse_slicer_dmc, {200, 400, 1200, 0, 0, 40},
                {{50, 50}, {100, 1000}, {100, 50}, {50, 1000}},
                {"10", "1001"}},
        // The final gap of 290 samples is exactly reset - tolerance: still a message end.
        {"dmc_lone_half_bit_starts_row", pulse_slicer_dmc, {200, 400, 1200, 0, 0, 40},
                {{100, 50}, {100, 50}, {50, 290}},
                {"01/1"}},

        // Runs of 25-sample periods: pulses give ones, gaps zeros; a width
        // above long (125) starts a row.
        {"piwm_raw_runs", pulse_slicer_piwm_raw, {100, 500, 1000, 0, 0, 40},
                {{25, 50}, {75, 1000}},
                {"100111/"}},
        {"piwm_raw_two_messages_accumulate", pulse_slicer_piwm_raw, {100, 500, 1000, 0, 0, 40},
                {{25, 300}, {50, 1000}},
                {"1/", "1/11/"}},
        {"piwm_raw_noise_before_first_bit", pulse_slicer_piwm_raw, {100, 500, 1000, 0, 0, 40},
                {{40, 25}, {25, 1000}},
                {"01/"}},
        // 40 is 2 periods off by exactly the tolerance: not a run, a row break.
        {"piwm_raw_tolerance_edge_breaks_row", pulse_slicer_piwm_raw, {100, 500, 1000, 0, 0, 40},
                {{25, 40}, {25, 1000}},
                {"1/1/"}},
        // Noise into an empty row is skipped, except that a package ending
        // on it still reports what was collected.
        {"piwm_raw_package_ends_on_noise", pulse_slicer_piwm_raw, {100, 500, 1000, 0, 0, 40},
                {{25, 300}, {40, 40}},
                {"1/", "1/"}},

        {"piwm_dc_bits_and_row_break", pulse_slicer_piwm_dc, {100, 200, 1000, 0, 0, 40},
                {{25, 50}, {50, 25}, {80, 25}, {25, 1000}},
                {"1001/11"}},

        // Short 25 samples: 100 is four ones and a 0, 10 a lone 0, 25 nothing;
        // a gap of exactly reset (250) ends a message.
        {"nrzs_two_messages_accumulate", pulse_slicer_nrzs, {100, 0, 1000},
                {{100, 50}, {10, 50}, {25, 250}, {60, 1000}},
                {"111100", "111100110"}},
        {"nrzs_reports_empty_buffer", pulse_slicer_nrzs, {100, 0, 1000},
                {{25, 1000}},
                {""}},
        // 10 us is 2.5 samples, truncated to 2: a 4-sample pulse is two ones.
        {"nrzs_timing_truncates", pulse_slicer_nrzs, {10, 0, 1000},
                {{4, 1000}},
                {"110"}},

        // 12 preamble pairs (the last with a gap above 75), a sync pair whose
        // shorter pulse gives a leading 0, then Manchester data.
        {"osv1_sync_gap_longer", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 11, {{50, 100}, {160, 200}, {50, 50}, {100, 100}, {50, 1000}}),
                {"0010"}},
        {"osv1_sync_pulse_longer", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 11, {{50, 100}, {200, 160}, {50, 50}, {100, 100}, {50, 1000}}),
                {"1101"}},
        {"osv1_11_preamble_pairs", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 10, {{50, 100}, {160, 200}, {50, 50}, {100, 100}, {50, 1000}}),
                {}},
        {"osv1_13_preamble_pairs", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 12, {{50, 100}, {160, 200}, {50, 50}, {100, 100}, {50, 1000}}),
                {}},
        {"osv1_sync_too_short", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 11, {{50, 100}, {140, 200}, {50, 50}, {100, 100}, {50, 1000}}),
                {}},
        {"osv1_short_preamble_pulse", pulse_slicer_osv1, {200, 0, 1200},
                repeat({50, 50}, 3, repeat({25, 50}, 1, repeat({50, 50}, 7, {{50, 100}, {160, 200}, {50, 1000}}))),
                {}},
    };
    return cases;
}

TEST_F(PulseSlicerTest, SlicesKnownRows)
{
    for (auto const &c : slice_cases()) {
        SCOPED_TRACE(c.name);
        cap.runs.clear();
        logs.clear();
        r_decoder d = make_decoder(c.t);
        int events = c.slicer(package(c.pairs), &d);
        EXPECT_EQ(cap.runs, c.runs);
        EXPECT_EQ(events, static_cast<int>(c.runs.size()));
        EXPECT_EQ(d.stat_events, c.runs.size());
        EXPECT_EQ(logs, std::vector<std::string>{});
    }
}

struct named_slicer {
    const char *name;
    slicer_fn fn;
};

const named_slicer all_slicers[] = {
    {"pulse_slicer_pcm", pulse_slicer_pcm},
    {"pulse_slicer_ppm", pulse_slicer_ppm},
    {"pulse_slicer_pwm", pulse_slicer_pwm},
    {"pulse_slicer_manchester_zerobit", pulse_slicer_manchester_zerobit},
    {"pulse_slicer_dmc", pulse_slicer_dmc},
    {"pulse_slicer_piwm_raw", pulse_slicer_piwm_raw},
    {"pulse_slicer_piwm_dc", pulse_slicer_piwm_dc},
    {"pulse_slicer_nrzs", pulse_slicer_nrzs},
    {"pulse_slicer_osv1", pulse_slicer_osv1},
};

TEST_F(PulseSlicerTest, EmptyPackageDecodesNothing)
{
    for (auto const &s : all_slicers) {
        SCOPED_TRACE(s.name);
        cap.runs.clear();
        r_decoder d = make_decoder({100, 200, 1000, 400, 0, 40});
        EXPECT_EQ(s.fn(package({}), &d), 0);
        EXPECT_EQ(cap.runs.size(), 0u);
    }
}

// Any set timing below one sample (3 us at 250 kHz) skips the decoder with a
// warning, on every package.
TEST_F(PulseSlicerTest, TimingBelowOneSampleWarnsEveryPackage)
{
    float timings::*const fields[] = {&timings::short_us, &timings::long_us, &timings::reset_us,
            &timings::gap_us, &timings::sync_us, &timings::tolerance_us};
    for (auto const &s : all_slicers) {
        for (unsigned k = 0; k < 6; ++k) {
            SCOPED_TRACE(std::string(s.name) + " field " + std::to_string(k));
            cap.runs.clear();
            logs.clear();
            timings t{100, 200, 1000};
            t.*fields[k] = 3;
            r_decoder d = make_decoder(t);
            const pulse_data *p = package({{25, 25}, {25, 1000}});
            EXPECT_EQ(s.fn(p, &d), 0);
            EXPECT_EQ(s.fn(p, &d), 0);
            std::string const line = std::string("L4 ") + s.name + ": sample rate too low for protocol 7 \"Fake\"";
            EXPECT_EQ(logs, (std::vector<std::string>{line, line}));
            EXPECT_EQ(cap.runs.size(), 0u);
            EXPECT_EQ(d.stat_events, 0u);
        }
    }
}

// Slicers that count widths in short or long periods refuse a period of no
// samples instead of dividing by it.
TEST_F(PulseSlicerTest, ZeroDivisorTimingIsRefused)
{
    struct {
        const char *name;
        slicer_fn fn;
        timings t;
    } const cases[] = {
        {"pulse_slicer_pcm", pulse_slicer_pcm, {0, 0, 1000}},
        {"pulse_slicer_pcm", pulse_slicer_pcm, {100, 0, 1000}},
        {"pulse_slicer_piwm_raw", pulse_slicer_piwm_raw, {0, 500, 1000, 0, 0, 40}},
        {"pulse_slicer_nrzs", pulse_slicer_nrzs, {0, 0, 1000}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        cap.runs.clear();
        logs.clear();
        r_decoder d = make_decoder(c.t);
        EXPECT_EQ(c.fn(package({{25, 25}, {25, 1000}}), &d), 0);
        EXPECT_EQ(logs, (std::vector<std::string>{std::string("L4 ") + c.name + ": sample rate too low for protocol 7 \"Fake\""}));
        EXPECT_EQ(cap.runs.size(), 0u);
    }
}

TEST_F(PulseSlicerTest, PcmLogsRateRefinement)
{
    struct {
        const char *name;
        timings t;
        pairs_t pairs;
        int verbose;
        std::vector<std::string> logs;
    } const cases[] = {
        {"preamble", {100, 100, 1000}, repeat({26, 26}, 6, {{338, 26}, {26, 1000}}), 2,
                {"L6 pulse_slicer_pcm: Exact bit width (in us) is 104.00 vs 100.00, 12 bit preamble"}},
        {"measured", {100, 100, 1000}, repeat({52, 26}, 7, {{338, 26}, {52, 1000}}), 2,
                {"L6 pulse_slicer_pcm: Fake: Exact bit width (in us) is 104.00 vs 100.00, 24 bit measured"}},
        {"quiet_below_verbose_2", {100, 100, 1000}, repeat({26, 26}, 6, {{338, 26}, {26, 1000}}), 1, {}},
        {"rz_preamble_and_clear", {100, 200, 1000}, repeat({25, 25}, 4, {{60, 40}, {25, 75}, {25, 1000}}), 4,
                {"L6 pulse_slicer_pcm: Exact bit width (in us) is 200.00 vs 200.00 (pulse width 100.00 vs 100.00), 4 bit preamble",
                        "L8 pulse_slicer_pcm: bitbuffer cleared at 4: pulse 60, gap 40, period 100"}},
        // Runs of three are too short for a preamble, but nine matching
        // pulses are enough to measure.
        {"rz_measured", {100, 200, 1000},
                {{26, 26}, {26, 26}, {26, 26}, {26, 100}, {26, 26}, {26, 26}, {26, 26}, {26, 100},
                        {26, 26}, {26, 26}, {26, 26}, {26, 1000}},
                2,
                {"L6 pulse_slicer_pcm: Exact bit width (in us) is 208.00 vs 200.00 (pulse width 104.00 vs 100.00), 9 bit measured"}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        r_decoder d = make_decoder(c.t, c.verbose);
        pulse_slicer_pcm(package(c.pairs), &d);
        EXPECT_EQ(logs, c.logs);
    }
}

TEST_F(PulseSlicerTest, Osv1LogsWrongPreambleCount)
{
    struct {
        unsigned preamble_pairs;
        int verbose;
        std::vector<std::string> logs;
    } const cases[] = {
        {11, 1, {"L4 pulse_slicer_osv1: preamble 11  50 50"}},
        {13, 1, {"L4 pulse_slicer_osv1: preamble 13  50 50"}},
        {11, 0, {}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(std::to_string(c.preamble_pairs) + " pairs, verbose " + std::to_string(c.verbose));
        logs.clear();
        r_decoder d = make_decoder({200, 0, 1200}, c.verbose);
        EXPECT_EQ(pulse_slicer_osv1(package(repeat({50, 50}, c.preamble_pairs - 1, {{50, 100}, {160, 200}, {50, 1000}})), &d), 0);
        EXPECT_EQ(logs, c.logs);
    }
}

TEST_F(PulseSlicerTest, AccountEventCountsResults)
{
    struct {
        int result;
        int returned;
        unsigned ok;
        unsigned messages;
        int fail_index; // -1: no failure counted
    } const cases[] = {
        {3, 3, 1, 3, -1},
        {DECODE_FAIL_OTHER, 0, 0, 0, 0},
        {DECODE_ABORT_LENGTH, 0, 0, 0, 1},
        {DECODE_ABORT_EARLY, 0, 0, 0, 2},
        {DECODE_FAIL_MIC, 0, 0, 0, 3},
        {DECODE_FAIL_SANITY, 0, 0, 0, 4},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE("result " + std::to_string(c.result));
        r_decoder d = make_decoder({100, 100, 1000});
        cap.result = c.result;
        bitbuffer bits;
        bitbuffer_parse(&bits, "{8}a5");
        EXPECT_EQ(account_event(&d, &bits, "pulse_slicer_test"), c.returned);
        EXPECT_EQ(account_event(&d, &bits, "pulse_slicer_test"), c.returned);
        EXPECT_EQ(d.stat_events, 2u);
        EXPECT_EQ(d.stat_ok, 2 * c.ok);
        EXPECT_EQ(d.stat_messages, 2 * c.messages);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(d.stat_fails[k], k == c.fail_index ? 2u : 0u) << "stat_fails[" << k << "]";
        }
    }
}

TEST_F(PulseSlicerTest, AccountEventWithoutDecodeFunctionCountsAFailure)
{
    r_decoder d = make_decoder({100, 100, 1000}, 2);
    d.decode_cb = nullptr;
    bitbuffer bits;
    bitbuffer_parse(&bits, "{8}a5");
    EXPECT_EQ(account_event(&d, &bits, "pulse_slicer_test"), 0);
    EXPECT_EQ(d.stat_events, 1u);
    EXPECT_EQ(d.stat_fails[0], 1u);
    EXPECT_EQ(d.stat_ok, 0u);
    // A run without a decode function still shows its bits, even short ones.
    EXPECT_EQ(decoder_logs, (std::vector<std::string>{"L6 pulse_slicer_test: Fake"}));
}

TEST_F(PulseSlicerTest, AccountEventLogsBitsByVerbosity)
{
    struct {
        int verbose;
        int result;
        const char *code;
        bool logged;
    } const cases[] = {
        {0, 1, "{8}a5", false},
        {1, 1, "{8}a5", false},
        {2, 1, "{8}a5", true},
        {1, DECODE_FAIL_MIC, "{17}ffff8", false},
        {2, DECODE_FAIL_MIC, "{16}ffff/{8}aa", false},
        {2, DECODE_FAIL_MIC, "{8}aa/{17}ffff8", true},
        {3, DECODE_ABORT_LENGTH, "{8}a5", true},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE("verbose " + std::to_string(c.verbose) + ", result " + std::to_string(c.result) + ", " + c.code);
        decoder_logs.clear();
        r_decoder d = make_decoder({100, 100, 1000}, c.verbose);
        cap.result = c.result;
        bitbuffer bits;
        bitbuffer_parse(&bits, c.code);
        account_event(&d, &bits, "pulse_slicer_test");
        std::vector<std::string> const expected = c.logged ? std::vector<std::string>{"L6 pulse_slicer_test: Fake"}
                                                           : std::vector<std::string>{};
        EXPECT_EQ(decoder_logs, expected);
    }
}

TEST_F(PulseSlicerTest, InvalidDecodeResultEndsProgram)
{
    r_logger_set_log_handler(nullptr, nullptr);
    r_decoder d = make_decoder({100, 100, 1000});
    cap.result = -5;
    bitbuffer bits;
    bitbuffer_parse(&bits, "{8}a5");
    EXPECT_EXIT(account_event(&d, &bits, "pulse_slicer_test"), ::testing::ExitedWithCode(1),
            "Decoder \"Fake\" gave invalid return value -5: notify maintainer");
}

TEST_F(PulseSlicerTest, StringTestCodeRunsDecoder)
{
    r_decoder d = make_decoder({100, 100, 1000}, 2);
    EXPECT_EQ(pulse_slicer_string("{12}abc/f", &d), 1);
    EXPECT_EQ(cap.runs, (std::vector<std::string>{"101010111100/1111"}));
    EXPECT_EQ(d.stat_events, 1u);
    EXPECT_EQ(d.stat_ok, 1u);
    EXPECT_EQ(decoder_logs, (std::vector<std::string>{"L6 pulse_slicer_string: Fake"}));
}

} // namespace
