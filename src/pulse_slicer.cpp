// Pulse slicers: one pass over a package per decoder, turning pulse and gap
// widths into bits by the decoder's line code. Timings arrive in microseconds
// and are converted at the package's sample rate on every call, because the
// rate can change between packages (retuning, file inputs of other rates).
#include "pulse_slicer.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "decoder_util.h"
#include "logger.h"

namespace {

// The decoder's timings in samples at the package's rate.
struct slicer_timing {
    float spu; // samples per microsecond
    int short_w;
    int long_w;
    int reset;
    int row_gap;
    int sync;
    int tol;
};

int us_to_samples(float us, float spu)
{
    float n = us * spu;
    // Nonsense timings (huge, negative, NaN) must not overflow the conversion;
    // anything below one sample is caught by the caller's check anyway.
    if (n >= 2147483520.0f) {
        return INT_MAX;
    }
    if (!(n > 0.0f)) {
        return 0;
    }
    return static_cast<int>(n);
}

int sample_rate_too_low(const r_decoder *decoder, const char *func)
{
    print_logf(LOG_WARNING, func, "sample rate too low for protocol %u \"%s\"", decoder->protocol_number, decoder->name);
    return 0;
}

// Converts all six timings; a timing that is set but shorter than one sample
// cannot be sliced at this rate, so the decoder is skipped with a warning.
bool slicer_timing_init(slicer_timing *t, const pulse_data *pulses, const r_decoder *decoder, const char *func)
{
    t->spu = static_cast<float>(pulses->sample_rate / 1e6);
    t->short_w = us_to_samples(decoder->short_us, t->spu);
    t->long_w = us_to_samples(decoder->long_us, t->spu);
    t->reset = us_to_samples(decoder->reset_us, t->spu);
    t->row_gap = us_to_samples(decoder->gap_us, t->spu);
    t->sync = us_to_samples(decoder->sync_us, t->spu);
    t->tol = us_to_samples(decoder->tolerance_us, t->spu);

    float const us[] = {decoder->short_us, decoder->long_us, decoder->reset_us,
            decoder->gap_us, decoder->sync_us, decoder->tolerance_us};
    int const samples[] = {t->short_w, t->long_w, t->reset, t->row_gap, t->sync, t->tol};
    for (unsigned k = 0; k < sizeof(us) / sizeof(us[0]); ++k) {
        if (us[k] > 0.0f && samples[k] <= 0) {
            sample_rate_too_low(decoder, func);
            return false;
        }
    }
    return true;
}

unsigned pair_count(const pulse_data *pulses)
{
    return pulses->pulse_count < MAX_PULSES ? pulses->pulse_count : MAX_PULSES;
}

// Element 2k of the width sequence is pulse k, element 2k + 1 the gap after it.
int width_at(const pulse_data *pulses, unsigned n)
{
    return (n & 1) ? pulses->gap[n / 2] : pulses->pulse[n / 2];
}

// Inclusive tolerance test, in 64 bits so that extreme timings cannot overflow.
bool within(int64_t width, int64_t center, int64_t tol)
{
    int64_t d = width - center;
    return (d < 0 ? -d : d) <= tol;
}

bool strictly_within(int64_t width, int64_t center, int64_t tol)
{
    int64_t d = width - center;
    return (d < 0 ? -d : d) < tol;
}

// Open interval of widths; an interval with lo >= hi matches nothing.
struct width_range {
    int64_t lo;
    int64_t hi;
};

constexpr width_range NO_RANGE = {0, 0};

bool in_range(width_range r, int64_t w)
{
    return r.lo < w && w < r.hi;
}

void add_bits(bitbuffer *bits, int bit, int64_t n)
{
    // A row can never hold more than the whole storage; longer runs are
    // dropped by the buffer anyway, so do not spin on them.
    if (n > static_cast<int64_t>(BITBUFFER_MAX_BITS)) {
        n = BITBUFFER_MAX_BITS;
    }
    for (int64_t k = 0; k < n; ++k) {
        bitbuffer_add_bit(bits, bit);
    }
}

// Empty for the slicers that clear after each message: nothing collected
// beyond a possibly empty row 0.
bool bits_empty(const bitbuffer *bits)
{
    return bits->num_rows <= 1 && bits->bits_per_row[0] == 0;
}

bool current_row_has_bits(const bitbuffer *bits)
{
    return bits->num_rows > 0 && bits->bits_per_row[bits->num_rows - 1] > 0;
}

// Number of bits a width stands for at `rate` bits per sample, rounded.
int64_t rounded_bits(int64_t width, float rate)
{
    return static_cast<int64_t>(static_cast<float>(width) * rate + 0.5f);
}

// The interval rule shared by both PIWM slicers for a width that fits no
// symbol but is shorter than the message gap: it ends the row, or, before any
// bit of the row, is only noise. Returns true when the element is done with.
bool piwm_unmatched(bitbuffer *bits, r_decoder *decoder, bool last, const char *func, int *events)
{
    if (bits->num_rows == 0) {
        return true;
    }
    if (current_row_has_bits(bits)) {
        bitbuffer_add_row(bits);
        return false;
    }
    if (last) {
        *events += account_event(decoder, bits, func);
    }
    return true;
}

} // namespace

int account_event(r_decoder *decoder, bitbuffer *bits, const char *demod_name)
{
    int ret = DECODE_FAIL_OTHER;
    if (!decoder->decode_cb) {
        decoder->stat_events++;
        decoder->stat_fails[0]++;
    }
    else {
        ret = decoder->decode_cb(decoder, bits);
        decoder->stat_events++;
        if (ret > 0) {
            decoder->stat_ok++;
            decoder->stat_messages += static_cast<unsigned>(ret);
        }
        else if (ret >= DECODE_FAIL_SANITY) {
            decoder->stat_fails[-ret]++;
        }
        else {
            // A decoder outside the result contract is a programming error;
            // going on would corrupt the statistics index.
            print_logf(LOG_ERROR, "account_event", "Decoder \"%s\" gave invalid return value %d: notify maintainer",
                    decoder->name, ret);
            exit(1);
        }

        if (decoder->verbose == 0) {
            return ret > 0 ? ret : 0;
        }
        if (ret <= 0) {
            // Failed runs are only worth a dump when they carried a real row;
            // short rows are mostly noise that every decoder sees.
            bool long_row = false;
            for (unsigned r = 0; r < bits->num_rows; ++r) {
                if (bits->bits_per_row[r] > 16) {
                    long_row = true;
                }
            }
            if (decoder->verbose == 1 || (decoder->verbose == 2 && !long_row)) {
                return 0;
            }
        }
    }
    decoder_log_bitbuffer(decoder, 2, demod_name, bits, decoder->name);
    return ret > 0 ? ret : 0;
}

int pulse_slicer_string(const char *code, r_decoder *decoder)
{
    bitbuffer bits;
    bitbuffer_parse(&bits, code);
    return account_event(decoder, &bits, "pulse_slicer_string");
}

// Pulse code: NRZ (a bit is a fixed period of carrier or silence, short = long)
// or RZ (a 1 is a short pulse within a longer bit period). The nominal rate is
// refined from the package itself, because cheap transmitters drift by several
// percent and long NRZ runs would otherwise gain or lose bits.
int pulse_slicer_pcm(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_pcm";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    // Zero runs are measured in bit periods, so a bit period of no samples
    // cannot be sliced.
    if (t.long_w <= 0) {
        return sample_rate_too_low(decoder, func);
    }
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    int const *pulse = pulses->pulse;
    int const *gap = pulses->gap;
    int const s = t.short_w;
    int const l = t.long_w;

    float r_short = decoder->short_us > 0.0f ? 1.0f / (decoder->short_us * t.spu) : 0.0f;
    float r_long = 1.0f / (decoder->long_us * t.spu);

    int const row_gap = t.row_gap ? t.row_gap : t.reset;
    int const zeros_cap = row_gap / l;
    int const tol = t.tol < 1 ? l / 4 : t.tol;
    double const us_per_sample = 1e6 / pulses->sample_rate;
    bool strict = false;

    if (s == l) {
        // An alternating preamble of single-bit pulses and gaps gives the most
        // exact rate: every width in it is known to be one bit.
        bool found = false;
        int best = 12;
        for (unsigned i = 0; i < count;) {
            int run_bits = 0;
            int64_t run_sum = 0;
            unsigned j = i;
            for (; j < count && rounded_bits(pulse[j], r_short) == 1 && rounded_bits(gap[j], r_long) == 1; ++j) {
                run_bits += 2;
                run_sum += static_cast<int64_t>(pulse[j]) + gap[j];
            }
            if (run_bits >= best) {
                r_short = r_long = static_cast<float>(run_bits) / static_cast<float>(run_sum);
                best = run_bits;
                found = true;
                if (decoder->verbose >= 2) {
                    print_logf(LOG_INFO, func, "Exact bit width (in us) is %.2f vs %.2f, %d bit preamble",
                            us_per_sample / r_short, us_per_sample * s, run_bits);
                }
            }
            i = j + 1;
        }
        if (!found) {
            // No preamble: average over every width that is clearly one or
            // two bits long.
            int bits = 0;
            int64_t sum = 0;
            for (unsigned i = 0; i < count; ++i) {
                if (within(pulse[i], s, tol)) {
                    bits += 1;
                    sum += pulse[i];
                }
                if (within(pulse[i], 2 * static_cast<int64_t>(s), tol)) {
                    bits += 2;
                    sum += pulse[i];
                }
                if (within(gap[i], l, tol)) {
                    bits += 1;
                    sum += gap[i];
                }
                if (within(gap[i], 2 * static_cast<int64_t>(l), tol)) {
                    bits += 2;
                    sum += gap[i];
                }
            }
            if (bits >= 21 && sum > 0) {
                r_short = r_long = static_cast<float>(bits) / static_cast<float>(sum);
                if (decoder->verbose >= 2) {
                    print_logf(LOG_INFO, func, "%s: Exact bit width (in us) is %.2f vs %.2f, %d bit measured",
                            decoder->name, us_per_sample / r_short, us_per_sample * s, bits);
                }
            }
        }
    }
    else {
        // RZ: the pulse width and the bit period are refined separately.
        bool found = false;
        int best = 4;
        for (unsigned i = 0; i < count;) {
            int k = 0;
            int64_t sum_pulse = 0;
            int64_t sum_period = 0;
            unsigned j = i;
            for (; j < count && within(pulse[j], s, tol) && within(static_cast<int64_t>(pulse[j]) + gap[j], l, tol); ++j) {
                k += 1;
                sum_pulse += pulse[j];
                sum_period += static_cast<int64_t>(pulse[j]) + gap[j];
            }
            if (k >= best && sum_pulse > 0) {
                r_long = static_cast<float>(k) / static_cast<float>(sum_period);
                r_short = static_cast<float>(k) / static_cast<float>(sum_pulse);
                best = k;
                found = true;
                if (decoder->verbose >= 2) {
                    print_logf(LOG_INFO, func, "Exact bit width (in us) is %.2f vs %.2f (pulse width %.2f vs %.2f), %d bit preamble",
                            us_per_sample / r_long, us_per_sample * l, us_per_sample / r_short, us_per_sample * s, k);
                }
            }
            i = j + 1;
        }
        if (!found) {
            int k = 0;
            int64_t sum_pulse = 0;
            int64_t sum_period = 0;
            for (unsigned i = 0; i < count; ++i) {
                if (within(pulse[i], s, tol) && within(static_cast<int64_t>(pulse[i]) + gap[i], l, tol)) {
                    k += 1;
                    sum_pulse += pulse[i];
                    sum_period += static_cast<int64_t>(pulse[i]) + gap[i];
                }
            }
            if (k > 8 && sum_pulse > 0) {
                r_long = static_cast<float>(k) / static_cast<float>(sum_period);
                r_short = static_cast<float>(k) / static_cast<float>(sum_pulse);
                if (decoder->verbose >= 2) {
                    print_logf(LOG_INFO, func, "Exact bit width (in us) is %.2f vs %.2f (pulse width %.2f vs %.2f), %d bit measured",
                            us_per_sample / r_long, us_per_sample * l, us_per_sample / r_short, us_per_sample * s, k);
                }
            }
        }
        // In RZ every pulse is a 1 of known width; anything else means the
        // bits so far were not a message of this protocol.
        strict = true;
    }

    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned i = 0; i < count; ++i) {
        add_bits(&bits, 1, rounded_bits(pulse[i], r_short));
        // In RZ the gap also holds the silent rest of the last 1-bit's period.
        int64_t zeros = rounded_bits(static_cast<int64_t>(gap[i]) + s - l, r_long);
        add_bits(&bits, 0, zeros < zeros_cap ? zeros : zeros_cap);

        if (strict && !within(pulse[i], s, tol)) {
            if (decoder->verbose > 3) {
                print_logf(LOG_TRACE, func, "bitbuffer cleared at %u: pulse %d, gap %d, period %lld",
                        i, pulse[i], gap[i], static_cast<long long>(pulse[i]) + gap[i]);
            }
            bitbuffer_clear(&bits);
        }
        else if (row_gap < gap[i] && gap[i] <= t.reset) {
            bitbuffer_add_row(&bits);
        }

        if ((i == count - 1 || gap[i] > t.reset) && !bits_empty(&bits)) {
            events += account_event(decoder, &bits, func);
            bitbuffer_clear(&bits);
        }
    }
    return events;
}

// Pulse position: the pulses are all alike and the data is in the gaps.
int pulse_slicer_ppm(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_ppm";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    width_range zero;
    width_range one;
    width_range sync = NO_RANGE;
    if (t.tol >= 1) {
        zero = {static_cast<int64_t>(t.short_w) - t.tol, static_cast<int64_t>(t.short_w) + t.tol};
        one = {static_cast<int64_t>(t.long_w) - t.tol, static_cast<int64_t>(t.long_w) + t.tol};
        if (t.sync > 0) {
            sync = {static_cast<int64_t>(t.sync) - t.tol, static_cast<int64_t>(t.sync) + t.tol};
        }
    }
    else {
        // Without a tolerance the midpoint separates the two gap widths and
        // the row gap bounds the long one.
        int64_t const m = (static_cast<int64_t>(t.short_w) + t.long_w) / 2;
        zero = {0, m + 1};
        one = {m, t.row_gap ? t.row_gap : t.reset};
    }

    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned i = 0; i < count; ++i) {
        int const g = pulses->gap[i];
        if (in_range(zero, g)) {
            bitbuffer_add_bit(&bits, 0);
        }
        else if (in_range(one, g)) {
            bitbuffer_add_bit(&bits, 1);
        }
        else if (in_range(sync, g)) {
            bitbuffer_add_sync(&bits);
        }
        else if (g < t.reset) {
            bitbuffer_add_row(&bits);
        }

        if ((i == count - 1 || g >= t.reset) && !bits_empty(&bits)) {
            events += account_event(decoder, &bits, func);
            bitbuffer_clear(&bits);
        }
    }
    return events;
}

// Pulse width: a short pulse is a 1, a long pulse a 0, the gaps only separate.
int pulse_slicer_pwm(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_pwm";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    int64_t const s = t.short_w;
    int64_t const l = t.long_w;
    int64_t const y = t.sync;
    width_range one;
    width_range zero;
    width_range sync = NO_RANGE;
    if (decoder->tolerance_us > 0.0f) {
        one = {s - t.tol, s + t.tol};
        zero = {l - t.tol, l + t.tol};
        if (y > 0) {
            sync = {y - t.tol, y + t.tol};
        }
    }
    else {
        // Without a tolerance the midpoints between neighbouring nominal
        // widths are the decision bounds, wherever the sync width lies.
        int64_t const m = (s + l) / 2;
        int64_t const max = INT32_MAX;
        if (y <= 0) {
            one = {0, m + 1};
            zero = {m, max};
        }
        else if (y < s) {
            one = {(y + s) / 2, m + 1};
            zero = {m, max};
            sync = {0, (y + s) / 2 + 1};
        }
        else if (y < l) {
            one = {0, (s + y) / 2 + 1};
            zero = {(y + l) / 2, max};
            sync = {(s + y) / 2, (y + l) / 2 + 1};
        }
        else {
            one = {0, m + 1};
            zero = {m, (y + l) / 2 + 1};
            sync = {(y + l) / 2, max};
        }
    }

    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned i = 0; i < count; ++i) {
        int const p = pulses->pulse[i];
        int const g = pulses->gap[i];
        if (in_range(one, p)) {
            bitbuffer_add_bit(&bits, 1);
        }
        else if (in_range(zero, p)) {
            bitbuffer_add_bit(&bits, 0);
        }
        else if (in_range(sync, p)) {
            bitbuffer_add_sync(&bits);
        }
        else if (p > one.lo) {
            bitbuffer_add_row(&bits);
        }

        if (i == count - 1 || g > t.reset) {
            if (bits.num_rows > 0) {
                events += account_event(decoder, &bits, func);
                bitbuffer_clear(&bits);
            }
        }
        else if (t.row_gap > 0 && g > t.row_gap && current_row_has_bits(&bits)) {
            bitbuffer_add_row(&bits);
        }
    }
    return events;
}

// Manchester code with an implied leading 0: a transition that comes more
// than 1.5 half-bit periods after the last emitted one is a mid-bit
// transition and carries a bit; the ones in between are bit boundaries.
int pulse_slicer_manchester_zerobit(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_manchester_zerobit";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    float const half_bits = 1.5f * static_cast<float>(t.short_w);
    bool const windowed = t.tol > 0;
    int64_t const win_lo = static_cast<int64_t>(t.short_w) - t.tol;
    int64_t const win_hi = 2 * static_cast<int64_t>(t.short_w) + t.tol;
    auto outside = [&](int64_t w) { return w < win_lo || w > win_hi; };

    bitbuffer bits;
    bitbuffer_clear(&bits);
    bitbuffer_add_bit(&bits, 0);
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    int events = 0;
    int64_t since = 0; // samples since the last emitted transition
    for (unsigned i = 0; i < count; ++i) {
        int const p = pulses->pulse[i];
        int const g = pulses->gap[i];
        if (windowed && (outside(p) || outside(g))) {
            // Lost the clock: keep what the pulse still tells, then start a
            // new message with its implied 0.
            if (static_cast<float>(p) > half_bits && !outside(p)) {
                bitbuffer_add_bit(&bits, 1);
            }
            bitbuffer_add_row(&bits);
            bitbuffer_add_bit(&bits, 0);
            since = 0;
        }
        else {
            since += p;
            if (static_cast<float>(since) > half_bits) {
                bitbuffer_add_bit(&bits, 1);
                since = 0;
            }
        }

        if ((i == count - 1 || g > t.reset) && bits.num_rows > 0) {
            events += account_event(decoder, &bits, func);
            bitbuffer_clear(&bits);
            bitbuffer_add_bit(&bits, 0);
            since = 0;
        }
        else {
            since += g;
            if (static_cast<float>(since) > half_bits) {
                bitbuffer_add_bit(&bits, 0);
                since = 0;
            }
        }
    }
    return events;
}

// Differential Manchester: a 1 is two short half-bits, a 0 one long element.
// The buffer is kept across reports, so every report of a package carries all
// rows collected so far.
int pulse_slicer_dmc(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_dmc";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    int64_t const end_limit = static_cast<int64_t>(t.reset) - t.tol;
    unsigned const elements = 2 * count;

    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned n = 0; n < elements;) {
        int const w = width_at(pulses, n);
        if (strictly_within(w, t.short_w, t.tol)) {
            bitbuffer_add_bit(&bits, 1);
            // The end of the package counts as the message gap.
            bool const has_next = n + 1 < elements;
            int const next = has_next ? width_at(pulses, n + 1) : 0;
            if (has_next && within(next, t.short_w, t.tol)) {
                n += 2;
            }
            else if (!has_next || next >= end_limit) {
                n += 1;
            }
            else {
                // A lone half-bit: the clock was lost, start over.
                n += 2;
                if (current_row_has_bits(&bits)) {
                    bitbuffer_add_row(&bits);
                }
            }
        }
        else if (strictly_within(w, t.long_w, t.tol)) {
            bitbuffer_add_bit(&bits, 0);
            n += 1;
        }
        else {
            n += 1;
            if (w >= end_limit && bits.num_rows > 0) {
                events += account_event(decoder, &bits, func);
            }
        }
    }
    return events;
}

// Raw pulse interval and width: every element is a run of equal bits, 1 for
// pulses and 0 for gaps, as many as short periods fit into it.
int pulse_slicer_piwm_raw(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_piwm_raw";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    // Run lengths are counted in short periods.
    if (t.short_w <= 0) {
        return sample_rate_too_low(decoder, func);
    }
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    float const rate = 1.0f / (decoder->short_us * t.spu);
    unsigned const elements = 2 * count;

    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned j = 0; j < elements; ++j) {
        int const w = width_at(pulses, j);
        bool const last = j == elements - 1;
        if (w > t.long_w) {
            bitbuffer_add_row(&bits);
        }
        else {
            int64_t const n = rounded_bits(w, rate);
            if (strictly_within(w, n * t.short_w, t.tol)) {
                add_bits(&bits, (j & 1) ? 0 : 1, n);
            }
            else if (w < t.reset && piwm_unmatched(&bits, decoder, last, func, &events)) {
                continue;
            }
        }

        if ((last || w > t.reset) && bits.num_rows > 0) {
            events += account_event(decoder, &bits, func);
        }
    }
    return events;
}

// Differential pulse interval and width: every element is one bit, short for
// 1 and long for 0, whatever its polarity.
int pulse_slicer_piwm_dc(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_piwm_dc";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    unsigned const elements = 2 * count;

    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned j = 0; j < elements; ++j) {
        int const w = width_at(pulses, j);
        bool const last = j == elements - 1;
        if (strictly_within(w, t.short_w, t.tol)) {
            bitbuffer_add_bit(&bits, 1);
        }
        else if (strictly_within(w, t.long_w, t.tol)) {
            bitbuffer_add_bit(&bits, 0);
        }
        else if (w < t.reset && piwm_unmatched(&bits, decoder, last, func, &events)) {
            continue;
        }

        if ((last || w > t.reset) && bits.num_rows > 0) {
            events += account_event(decoder, &bits, func);
        }
    }
    return events;
}

// NRZ-S on the pulses: a pulse longer than the short width holds that many
// 1-bits followed by the 0 of its falling edge; a shorter one is a lone 0.
int pulse_slicer_nrzs(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_nrzs";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    // Pulse lengths are counted in short periods.
    if (t.short_w <= 0) {
        return sample_rate_too_low(decoder, func);
    }
    unsigned const count = pair_count(pulses);
    if (count == 0) {
        return 0;
    }
    bitbuffer bits;
    bitbuffer_clear(&bits);
    int events = 0;
    for (unsigned i = 0; i < count; ++i) {
        int const p = pulses->pulse[i];
        if (p > t.short_w) {
            add_bits(&bits, 1, p / t.short_w);
            bitbuffer_add_bit(&bits, 0);
        }
        else if (p < t.short_w) {
            bitbuffer_add_bit(&bits, 0);
        }
        if (i == count - 1 || pulses->gap[i] >= t.reset) {
            events += account_event(decoder, &bits, func);
        }
    }
    return events;
}

// Oregon Scientific version 1: a preamble of 12 clock pairs, a long sync pair
// whose shape tells the phase of the first bit, then Manchester data where a
// width above 1.5 short periods spans two half-bits. One message per package.
int pulse_slicer_osv1(const pulse_data *pulses, r_decoder *decoder)
{
    const char *func = "pulse_slicer_osv1";
    slicer_timing t;
    if (!slicer_timing_init(&t, pulses, decoder, func)) {
        return 0;
    }
    unsigned const count = pair_count(pulses);
    int const *pulse = pulses->pulse;
    int const *gap = pulses->gap;
    // in 64 bits: three short widths of a flexible decoder need not fit an int
    int64_t const half = t.short_w / 2;
    int64_t const two_half_bits = (3 * static_cast<int64_t>(t.short_w)) / 2;

    unsigned i = 0;
    int preamble = 0;
    while (i < count) {
        if (pulse[i] <= half || gap[i] <= half) {
            return 0;
        }
        ++preamble;
        if (gap[i++] > two_half_bits) {
            break;
        }
    }
    if (preamble != 12) {
        if (decoder->verbose) {
            print_logf(LOG_WARNING, func, "preamble %d  %d %d", preamble, pulse[0], gap[0]);
        }
        return 0;
    }

    if (i >= count
            || pulse[i] < 2 * two_half_bits
            || gap[i] < 2 * two_half_bits) {
        return 0;
    }
    bitbuffer bits;
    bitbuffer_clear(&bits);
    int phase = 0;
    if (pulse[i] < gap[i]) {
        bitbuffer_add_bit(&bits, 0);
        phase = 1;
    }

    for (++i; i < count; ++i) {
        if (phase == 0) {
            bitbuffer_add_bit(&bits, 1);
            phase = pulse[i] > two_half_bits ? 0 : 1;
        }
        else if (pulse[i] > two_half_bits) {
            bitbuffer_add_bit(&bits, 1);
            phase = 1;
        }
        else {
            phase = 0;
        }

        if ((i == count - 1 || gap[i] > t.reset) && bits.num_rows > 0) {
            return account_event(decoder, &bits, func);
        }

        if (phase == 1) {
            if (gap[i] > two_half_bits) {
                bitbuffer_add_bit(&bits, 0);
                phase = 1;
            }
            else {
                phase = 0;
            }
        }
        else {
            bitbuffer_add_bit(&bits, 0);
            phase = gap[i] > two_half_bits ? 0 : 1;
        }
    }
    return 0;
}
