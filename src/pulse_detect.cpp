#include "pulse_detect.h"

#include <cstdint>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "logger.h"

namespace {

// A carrier run must last this many samples to count as a pulse, and a
// silence this many samples to count as a gap; anything shorter is a spike or
// a dropout of the receiver, not keying.
constexpr int OOK_MIN_RUN = 10;

// The high estimate is kept below the full scale of one signal component.
constexpr int OOK_MAX_HIGH_LEVEL = 16383;

// Largest floor of the high estimate: the noise floor follows the AM signal
// and so stays within 32769 of zero, and low + high must not overflow.
constexpr int32_t OOK_MAX_MIN_HIGH = INT32_MAX - 32769;

// The noise floor settles over this many idle samples before the first
// package may start: without the lead-in the initial zero estimates would
// let any noise open a package.
constexpr int OOK_LEAD_IN = 1024;

// While idle the noise floor moves by this fraction of its distance to the
// signal per sample: slow enough to ride out a short noise burst, fast enough
// to follow a changing noise level within a few thousand samples.
constexpr int OOK_LOW_FOLLOW = 1024;

// The first carrier burst must contain more runs than this for the package
// to be taken as FSK.
constexpr uint32_t FSK_MIN_RUNS = 16;

// Level histogram for debug output: 1 dB bins from +3 dB down to -32 dB
// relative to full scale, the last bin takes everything lower. The +3 dB
// headroom exists because a squared envelope of both components can exceed
// the full scale of one; the 0 dB threshold is 16383 so that full scale
// itself falls in the 0 dB bin.
constexpr int HIST_BINS = 37;

constexpr int16_t envelope_thresholds[HIST_BINS - 1] = {
        32690, 25967, 20626, 16383, 13014, 10338, 8211, 6523, 5181, 4115, 3269, 2597,
        2063, 1638, 1301, 1034, 821, 652, 518, 412, 327, 260, 206, 164,
        130, 103, 82, 65, 52, 41, 33, 26, 21, 16, 13, 10,
};

constexpr int16_t magnitude_thresholds[HIST_BINS - 1] = {
        23143, 20626, 18383, 16383, 14602, 13014, 11599, 10338, 9213, 8211, 7318, 6523,
        5813, 5181, 4618, 4115, 3668, 3269, 2914, 2597, 2314, 2063, 1838, 1638,
        1460, 1301, 1160, 1034, 921, 821, 732, 652, 581, 518, 462, 412,
};

int level_bin(int value, const int16_t *thresholds)
{
    for (int k = 0; k < HIST_BINS - 1; ++k) {
        if (value > thresholds[k])
            return k;
    }
    return HIST_BINS - 1;
}

void print_histogram(const int *hist)
{
    for (int k = 0; k < HIST_BINS; ++k)
        fprintf(stderr, ">%3d dB: %5d smps\n", 3 - k, hist[k]);
}

void print_package_end(const char *what, const int *hist)
{
    fprintf(stderr, "\n%s\n", what);
    print_histogram(hist);
}

// The level report always uses the magnitude scale, which spreads the usual
// signal range over more bins.
void print_levels(int low, int high, int threshold, int rise, int fall)
{
    fprintf(stderr, "Levels low: -%d dB  high: -%d dB  thres: -%d dB  hyst: (-%d to -%d dB)\n",
            level_bin(low, magnitude_thresholds), level_bin(high, magnitude_thresholds),
            level_bin(threshold, magnitude_thresholds), level_bin(rise, magnitude_thresholds),
            level_bin(fall, magnitude_thresholds));
}

int clamp_high(int high, int min_high)
{
    if (high < min_high)
        high = min_high;
    if (high > OOK_MAX_HIGH_LEVEL)
        high = OOK_MAX_HIGH_LEVEL;
    return high;
}

// 10^exponent plus `offset`, in single precision as configured, truncated
// toward zero into [0, max_units]. A NaN or a negative result gives 0.
int32_t power_to_units(float exponent, float offset, int32_t max_units)
{
    float const power = static_cast<float>(std::pow(10.0, static_cast<double>(exponent))) + offset;
    if (!(power > 0.0f))
        return 0;
    if (power >= static_cast<float>(max_units))
        return max_units;
    return static_cast<int32_t>(power);
}

} // namespace

pulse_detect *pulse_detect_create()
{
    auto *pd = static_cast<pulse_detect *>(calloc(1, sizeof(pulse_detect)));
    if (!pd) {
        WARN_CALLOC("pulse_detect_create");
        return nullptr;
    }
    // The values of the default levels on a squared envelope, so the
    // detector works even before the configured levels are applied.
    pd->min_high = 1000;
    pd->snr_ratio = 8;
    return pd;
}

void pulse_detect_free(pulse_detect *pd)
{
    free(pd);
}

void pulse_detect_set_levels(pulse_detect *pd, int magnitude_estimator, float level_limit, float min_level,
        float min_snr, int verbosity)
{
    pd->magnitude_estimator = magnitude_estimator;

    // Full scale of one component is 16384 in both signal scales; 0 dB is
    // that full scale, so the offset turns dBFS into dB above one unit.
    double const range_db = magnitude_estimator ? 84.2884 : 42.1442;
    double const db_per_decade = magnitude_estimator ? 20.0 : 10.0;

    // Option values are not range-checked where they are parsed, and a large
    // dB figure would overflow the integer levels. They are clamped to what
    // the detector can use:
    // - level_limit to [0, 32767], the range of the AM signal it is compared
    //   with (any level below 0 dB stays below 16384 anyway);
    // - min_high to [0, OOK_MAX_MIN_HIGH]: a floor above 16383 still counts,
    //   since every call starts by raising the high estimate to it before
    //   any update cuts it back, but the threshold sum must stay in 32 bits;
    // - snr_ratio to [0, 16383]: the high estimate it gives is cut to 16383,
    //   so a larger ratio acts just like 16383.
    if (level_limit < 0.0f)
        pd->level_limit = power_to_units(static_cast<float>((level_limit + range_db) / db_per_decade), 0.0f, INT16_MAX);
    else
        pd->level_limit = 0;
    pd->min_high = power_to_units(static_cast<float>((min_level + range_db) / db_per_decade), 0.0f, OOK_MAX_MIN_HIGH);
    pd->snr_ratio = power_to_units(static_cast<float>(min_snr / db_per_decade), 0.5f, OOK_MAX_HIGH_LEVEL);

    pd->verbosity = verbosity > 0 ? static_cast<uint32_t>(verbosity) : 0;
}

int pulse_detect_package(pulse_detect *pd, const int16_t *am, const int16_t *fm, int len, uint32_t samp_rate,
        uint64_t block_pos, pulse_data *pulses, pulse_data *fsk_pulses, int fsk_mode)
{
    int const spm = static_cast<int>(samp_rate / 1000);

    if (pd->high_estimate < pd->min_high)
        pd->high_estimate = pd->min_high;

    // A package's start lag counts the samples from its start to the end of
    // the latest block, so it grows with every new block.
    if (pd->sample_index == 0) {
        pulses->start_lag += len;
        fsk_pulses->start_lag += len;
    }

    int hist[HIST_BINS] = {};
    bool const keep_hist = pd->verbosity > 4;
    const int16_t *hist_thresholds = pd->magnitude_estimator ? magnitude_thresholds : envelope_thresholds;

    // The hot state lives in locals for the loop and is written back on
    // every way out; the records the loop writes could otherwise alias it.
    int state = pd->detect_state;
    int run_length = pd->run_length;
    int longest_pulse = pd->longest_pulse;
    int idle_count = pd->idle_count;
    int low = pd->low_estimate;
    int high = pd->high_estimate;
    int const level_limit = pd->level_limit;
    int const min_high = pd->min_high;
    int const snr_ratio = pd->snr_ratio;
    int i = pd->sample_index;

    auto save_state = [&]() {
        pd->detect_state = state;
        pd->run_length = run_length;
        pd->longest_pulse = longest_pulse;
        pd->idle_count = idle_count;
        pd->low_estimate = low;
        pd->high_estimate = high;
        pd->sample_index = i;
    };

    // A spike late in a package ends it at the next sample; the mark is not
    // carried into the next block.
    bool end_of_package = false;

    for (; i < len; ++i) {
        if (state == OOK_IDLE && !keep_hist) {
            // Most samples are noise between packages: follow the floor in
            // a tight loop up to the sample that starts a package, which the
            // state machine below then takes as it would have.
            auto follow_floor = [&](int a) {
                int const d = a - low;
                low += d / OOK_LOW_FOLLOW;
                low += d > 0 ? 1 : -1;
                high = clamp_high(low * snr_ratio, min_high);
            };
            for (; i < len && idle_count <= OOK_LEAD_IN; ++i) {
                follow_floor(am[i]);
                idle_count += 1;
            }
            for (; i < len; ++i) {
                int const a = am[i];
                int const threshold = static_cast<int16_t>(level_limit ? level_limit : (low + high) / 2);
                if (a > threshold + threshold / 8)
                    break;
                follow_floor(a);
            }
            if (i == len)
                break;
        }
        int const a = am[i];
        if (keep_hist)
            hist[level_bin(a, hist_thresholds)] += 1;

        int const threshold = static_cast<int16_t>(level_limit ? level_limit : (low + high) / 2);
        int const hysteresis = threshold / 8;
        int const rise = threshold + hysteresis;
        int const fall = threshold - hysteresis;

        // The FSK detector sees the first carrier burst of the package and
        // its first samples of silence, including the sample that ends it.
        bool const feed_fsk = (state == OOK_PULSE || state == OOK_GAP_START) && pulses->pulse_count == 0;

        switch (state) {
        case OOK_IDLE:
            if (idle_count > OOK_LEAD_IN && a > rise) {
                pulse_data_clear(pulses);
                pulse_data_clear(fsk_pulses);
                pulses->sample_rate = samp_rate;
                fsk_pulses->sample_rate = samp_rate;
                pulses->stream_pos = block_pos + static_cast<uint64_t>(i);
                fsk_pulses->stream_pos = block_pos + static_cast<uint64_t>(i);
                pulses->start_lag = len - i;
                fsk_pulses->start_lag = len - i;
                run_length = 0;
                longest_pulse = 0;
                pulse_detect_fsk_init(&pd->fsk);
                state = OOK_PULSE;
            }
            else {
                // The noise floor follows the signal slowly, by at least one
                // unit per sample so it never stalls on a small difference.
                int const d = a - low;
                low += d / OOK_LOW_FOLLOW;
                low += d > 0 ? 1 : -1;
                high = clamp_high(low * snr_ratio, min_high);
                if (idle_count <= OOK_LEAD_IN)
                    idle_count += 1;
            }
            break;

        case OOK_PULSE:
            // A carrier that never stops (a jammer, a stuck transmitter)
            // holds the width at the largest value instead of wrapping it.
            if (run_length < INT32_MAX)
                run_length += 1;
            if (a >= fall) {
                high = clamp_high(high + a / 64 - high / 64, min_high);
                // The mean FM value during the pulses gives the carrier's
                // frequency offset.
                pulses->f1_estimate += fm[i] / 64 - pulses->f1_estimate / 64;
            }
            else if (run_length >= OOK_MIN_RUN) {
                // pulse_count advances only once the following gap is known.
                pulses->pulse[pulses->pulse_count] = run_length;
                if (run_length > longest_pulse)
                    longest_pulse = run_length;
                run_length = 0;
                state = OOK_GAP_START;
            }
            else if (pulses->pulse_count <= 1) {
                // A spike at the start of a package was noise: drop it.
                state = OOK_IDLE;
            }
            else {
                state = OOK_GAP;
                end_of_package = true;
            }
            break;

        case OOK_GAP_START:
            run_length += 1;
            if (a > rise) {
                // The carrier is back within a few samples: a dropout, so the
                // pulse goes on as if uninterrupted.
                run_length = pulses->pulse[pulses->pulse_count] > INT32_MAX - run_length
                        ? INT32_MAX
                        : run_length + pulses->pulse[pulses->pulse_count];
                state = OOK_PULSE;
            }
            else if (run_length >= OOK_MIN_RUN) {
                state = OOK_GAP;
                if (fsk_pulses->pulse_count > FSK_MIN_RUNS) {
                    if (fsk_mode == 0)
                        pulse_detect_fsk_wrap_up(&pd->fsk, fsk_pulses);
                    fsk_pulses->f1_estimate = pd->fsk.f1_est;
                    fsk_pulses->f2_estimate = pd->fsk.f2_est;
                    fsk_pulses->low_level = low;
                    fsk_pulses->high_level = high;
                    pulses->end_lag = len - i;
                    fsk_pulses->end_lag = len - i;
                    state = OOK_IDLE;
                    if (pd->verbosity >= 6)
                        print_package_end("PULSE_DATA_FSK", hist);
                    if (pd->verbosity >= 5)
                        print_levels(low, high, threshold, rise, fall);
                    save_state();
                    return PULSE_DATA_FSK;
                }
            }
            break;

        case OOK_GAP:
            run_length += 1;
            if (a > rise) {
                pulses->gap[pulses->pulse_count] = run_length;
                pulses->pulse_count += 1;
                if (pulses->pulse_count >= MAX_PULSES) {
                    // The record is full: end here without the new pulse; the
                    // next call resumes on this sample and starts the next
                    // package with it.
                    state = OOK_IDLE;
                    pulses->low_level = low;
                    pulses->high_level = high;
                    pulses->end_lag = len - i;
                    if (pd->verbosity >= 6)
                        print_package_end("PULSE_DATA_OOK MAX_PULSES", hist);
                    save_state();
                    return PULSE_DATA_OOK;
                }
                run_length = 0;
                state = OOK_PULSE;
            }
            // A silence of more than 100 ms always ends a package; one of
            // more than 10 ms ends it if it is also ten times the longest
            // pulse (in 64 bits: a stuck carrier makes a pulse of any length).
            if (end_of_package || (run_length > int64_t{10} * longest_pulse && run_length > 10 * spm)
                    || run_length > 100 * spm) {
                pulses->gap[pulses->pulse_count] = run_length;
                pulses->pulse_count += 1;
                state = OOK_IDLE;
                pulses->low_level = low;
                pulses->high_level = high;
                pulses->end_lag = len - i;
                if (pd->verbosity >= 6)
                    print_package_end("PULSE_DATA_OOK EOP", hist);
                if (pd->verbosity >= 5)
                    print_levels(low, high, threshold, rise, fall);
                save_state();
                return PULSE_DATA_OOK;
            }
            break;

        default:
            fprintf(stderr, "demod_OOK(): Unknown state!!\n");
            state = OOK_IDLE;
            break;
        }

        if (feed_fsk) {
            if (fsk_mode == 0)
                pulse_detect_fsk_classic(&pd->fsk, fm[i], fsk_pulses);
            else
                pulse_detect_fsk_minmax(&pd->fsk, fm[i], fsk_pulses);
        }
    }

    i = 0;
    save_state();
    if (pd->verbosity >= 7)
        print_package_end("Out of data", hist);
    return 0;
}
