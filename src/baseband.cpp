// Baseband demodulation kernels. They run over every sample of every block,
// so all per-sample work is integer arithmetic: a table for the squares, the
// alpha-max-plus-beta-min magnitude estimate, fixed-point filters and an
// integer phase estimate. Floating point is used once per block for the level
// and once per rate change for the FM filter coefficients.
#include "baseband.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "logger.h"

uint16_t scaled_squares[256];

namespace {

// 0 dB is one component at full scale, 16384 in both the squared 8-bit scale
// and the x128 magnitude scale: 10 x log10(16384) and 20 x log10(16384).
constexpr double ENVELOPE_FULL_SCALE_DB = 42.1442;
constexpr double MAGNITUDE_FULL_SCALE_DB = 84.2884;

// The total is kept in 64 bits: a full-scale block of 131072 envelope values
// of 32768 is exactly 2^32 and would wrap a 32-bit total to 0.
float envelope_level_db(uint64_t total, size_t len)
{
    if (len == 0 || total < len) {
        return BASEBAND_ENVELOPE_FLOOR_DB;
    }
    float mean = static_cast<float>(total) / static_cast<float>(len);
    return static_cast<float>(10.0 * std::log10(mean) - ENVELOPE_FULL_SCALE_DB);
}

float magnitude_level_db(uint64_t total, size_t len)
{
    if (len == 0 || total < len) {
        return BASEBAND_MAGNITUDE_FLOOR_DB;
    }
    float mean = static_cast<float>(total) / static_cast<float>(len);
    return static_cast<float>(20.0 * std::log10(mean) - MAGNITUDE_FULL_SCALE_DB);
}

// alpha = 122/128, beta = 51/128: within about 4 % of the true magnitude.
inline uint32_t alpha_max_beta_min(uint32_t a, uint32_t b)
{
    return std::max(a, b) * 122 + std::min(a, b) * 51;
}

// Conversion toward zero that saturates instead of being undefined when a
// nonsensical cutoff drives a coefficient out of range.
int32_t trunc_i32(double v)
{
    if (!(v > -2147483648.0)) {
        return v < 0 ? INT32_MIN : 0; // NaN gives 0
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

// Relative cutoff b and the filter's D = 1 / tan(b x pi/2), logged once per
// coefficient computation.
double fm_cutoff_d(uint32_t samp_rate, float cutoff)
{
    float b;
    if (cutoff > 10000.0f) {
        b = cutoff / static_cast<float>(samp_rate); // a frequency in Hz
    }
    else if (cutoff >= 1.0f) {
        b = (1000000.0f / cutoff) / static_cast<float>(samp_rate); // a time constant in us
    }
    else {
        b = cutoff; // already relative
    }
    double corner_hz = static_cast<double>(samp_rate) * b;
    print_logf(LOG_NOTICE, "Baseband", "low pass filter for %u Hz at cutoff %.0f Hz, %.1f us",
            samp_rate, corner_hz, 1000000.0 / corner_hz);
    double k = std::tan(b * M_PI / 2.0);
    return 1.0 / k;
}

// The two paths share one rate field but hold separate coefficient sets; the
// [0] entry of each set marks it as computed. Without a rate there is nothing
// to compute and the zero coefficients give a silent output. When one path recomputes for a
// new rate the other set is marked stale, so switching the input format at
// an unchanged rate still gives the right coefficients.
void fm_update_coefficients_cu8(uint32_t samp_rate, float cutoff, fm_discriminator_state *s)
{
    if (samp_rate == 0 || (samp_rate == s->rate && s->coef_a16[0] != 0)) {
        return;
    }
    double d = fm_cutoff_d(samp_rate, cutoff);
    double e = 0.5 / (d + 1.0);
    s->coef_a16[0] = 32768;
    s->coef_a16[1] = trunc_i32(32768.0 * e * (d - 1.0));
    s->coef_b16[0] = trunc_i32(32768.0 * e);
    s->coef_b16[1] = s->coef_b16[0];
    if (samp_rate != s->rate) {
        s->coef_a32[0] = 0;
    }
    s->rate = samp_rate;
}

void fm_update_coefficients_cs16(uint32_t samp_rate, float cutoff, fm_discriminator_state *s)
{
    if (samp_rate == 0 || (samp_rate == s->rate && s->coef_a32[0] != 0)) {
        return;
    }
    double d = fm_cutoff_d(samp_rate, cutoff);
    double e = 1.0 / (d + 1.0);
    s->coef_a32[0] = int64_t{1} << 30;
    s->coef_a32[1] = trunc_i32(1073741824.0 * e * (d - 1.0));
    s->coef_b32[0] = trunc_i32(1073741824.0 * e);
    s->coef_b32[1] = s->coef_b32[0];
    if (samp_rate != s->rate) {
        s->coef_a16[0] = 0;
    }
    s->rate = samp_rate;
}

// Integer atan2 of the phase step, pi/4 = 8191, so a half turn is 32766.
inline int32_t phase_step_cu8(int32_t re, int32_t im)
{
    if (re == 0 && im == 0) {
        return 0;
    }
    int32_t a = std::abs(im);
    int32_t phase;
    if (re >= 0) {
        int32_t div = re + a;
        phase = 8191 - ((re - a) * 8191) / (div == 0 ? 1 : div);
    }
    else {
        phase = 24575 - ((re + a) * 8191) / (a - re);
    }
    return im < 0 ? -phase : phase;
}

// The same at 32-bit scale, pi/4 = 0x1FFFFFFF. re and im span 33 bits
// (I = Q = -32768 gives 2^31), so everything is 64-bit. There is no special
// case for a zero sample: silence reads as a phase step of pi/4.
inline int32_t phase_step_cs16(int64_t re, int64_t im)
{
    int64_t a = im < 0 ? -im : im;
    int64_t phase;
    if (re >= 0) {
        int64_t div = re + a;
        phase = 0x1FFFFFFF - ((re - a) * 0x1FFFFFFF) / (div == 0 ? 1 : div);
    }
    else {
        phase = 0x5FFFFFFF - ((re + a) * 0x1FFFFFFF) / (a - re);
    }
    return static_cast<int32_t>(im < 0 ? -phase : phase);
}

} // namespace

void baseband_init()
{
    if (scaled_squares[0] != 0) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        scaled_squares[i] = static_cast<uint16_t>((127 - i) * (127 - i));
    }
}

float envelope_detect(std::span<const uint8_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        // Both bytes 255 give 16384 + 16384 = 32768, the largest value.
        uint16_t v = static_cast<uint16_t>(scaled_squares[iq[2 * k]] + scaled_squares[iq[2 * k + 1]]);
        out[k] = v;
        total += v;
    }
    return envelope_level_db(total, len);
}

float envelope_detect_nolut(std::span<const uint8_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        int i = 127 - iq[2 * k];
        int q = 127 - iq[2 * k + 1];
        uint16_t v = static_cast<uint16_t>(i * i + q * q);
        out[k] = v;
        total += v;
    }
    return envelope_level_db(total, len);
}

float magnitude_est_cu8(std::span<const uint8_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        uint32_t a = static_cast<uint32_t>(std::abs(iq[2 * k] - 128));
        uint32_t b = static_cast<uint32_t>(std::abs(iq[2 * k + 1] - 128));
        uint16_t v = static_cast<uint16_t>(alpha_max_beta_min(a, b)); // at most 22144
        out[k] = v;
        total += v;
    }
    return magnitude_level_db(total, len);
}

float magnitude_true_cu8(std::span<const uint8_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        int i = iq[2 * k] - 128;
        int q = iq[2 * k + 1] - 128;
        uint16_t v = static_cast<uint16_t>(std::sqrt(static_cast<double>(i * i + q * q)) * 128.0);
        out[k] = v;
        total += v;
    }
    return magnitude_level_db(total, len);
}

float magnitude_est_cs16(std::span<const int16_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        // 16-bit magnitudes: |-32768| is 32768, which an int16 cannot hold.
        uint32_t a = static_cast<uint16_t>(iq[2 * k] < 0 ? -iq[2 * k] : iq[2 * k]);
        uint32_t b = static_cast<uint16_t>(iq[2 * k + 1] < 0 ? -iq[2 * k + 1] : iq[2 * k + 1]);
        // /256 brings the x128 estimate of a 32768 full scale to 16384.
        uint16_t v = static_cast<uint16_t>(alpha_max_beta_min(a, b) >> 8);
        out[k] = v;
        total += v;
    }
    return magnitude_level_db(total, len);
}

float magnitude_true_cs16(std::span<const int16_t> iq, std::span<uint16_t> out)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    uint64_t total = 0;
    for (size_t k = 0; k < len; ++k) {
        int64_t i = iq[2 * k];
        int64_t q = iq[2 * k + 1];
        uint32_t m = static_cast<uint32_t>(std::sqrt(static_cast<double>(i * i + q * q)));
        uint16_t v = static_cast<uint16_t>(m >> 1);
        out[k] = v;
        total += v;
    }
    return magnitude_level_db(total, len);
}

void baseband_low_pass_filter(std::span<const uint16_t> x, std::span<int16_t> y, lowpass_filter_state *state)
{
    size_t len = x.size();
    if (len == 0) {
        return;
    }
    assert(y.size() >= len);
    // First-order IIR with 14 fractional bits: 1195/16384 = 0.0729 and
    // 13993/16384 = 0.8541, corner near 2.5 % of the sample rate. The
    // carried input is held as int16, so within a block x[i-1] is the
    // unsigned input but across blocks it is read back signed.
    int32_t x_prev = state->prev_input;
    int32_t y_prev = state->prev_output;
    for (size_t i = 0; i < len; ++i) {
        int32_t xi = x[i];
        int32_t yi = ((xi + x_prev) * 1195 + y_prev * 13993) >> 14;
        y[i] = static_cast<int16_t>(yi);
        x_prev = xi;
        y_prev = y[i];
    }
    state->prev_input = static_cast<int16_t>(x[len - 1]);
    state->prev_output = y[len - 1];
}

void baseband_demod_FM(std::span<const uint8_t> iq, std::span<int16_t> out, uint32_t samp_rate, float cutoff, fm_discriminator_state *state)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    fm_update_coefficients_cu8(samp_rate, cutoff, state);

    int64_t const a1 = state->coef_a16[1];
    int64_t const b0 = state->coef_b16[0];
    int32_t i0 = state->prev_i;
    int32_t q0 = state->prev_q;
    int32_t phase_prev = state->prev_phase;
    int32_t y_prev = state->prev_output;
    for (size_t k = 0; k < len; ++k) {
        int32_t i = iq[2 * k] - 128;
        int32_t q = iq[2 * k + 1] - 128;
        // Sample times the conjugate of the previous one: its angle is the
        // phase advanced in one sample, i.e. the instantaneous frequency.
        int32_t re = i * i0 + q * q0;
        int32_t im = q * i0 - i * q0;
        int32_t phase = phase_step_cu8(re, im);
        // Products kept in 64 bits: only a coefficient set from a cutoff far
        // outside its range could take the sum past 32 bits.
        int64_t acc = a1 * y_prev + b0 * (phase + phase_prev);
        int16_t y = static_cast<int16_t>(acc >> 14);
        out[k] = y;
        i0 = i;
        q0 = q;
        phase_prev = phase;
        y_prev = y;
    }
    state->prev_i = i0;
    state->prev_q = q0;
    state->prev_phase = phase_prev;
    state->prev_output = y_prev;
}

void baseband_demod_FM_cs16(std::span<const int16_t> iq, std::span<int16_t> out, uint32_t samp_rate, float cutoff, fm_discriminator_state *state)
{
    size_t len = iq.size() / 2;
    assert(out.size() >= len);
    fm_update_coefficients_cs16(samp_rate, cutoff, state);

    int64_t const a1 = state->coef_a32[1];
    int64_t const b0 = state->coef_b32[0];
    int64_t i0 = state->prev_i;
    int64_t q0 = state->prev_q;
    int64_t phase_prev = state->prev_phase;
    int64_t y_prev = state->prev_output;
    for (size_t k = 0; k < len; ++k) {
        int64_t i = iq[2 * k];
        int64_t q = iq[2 * k + 1];
        int64_t re = i * i0 + q * q0;
        int64_t im = q * i0 - i * q0;
        int64_t phase = phase_step_cs16(re, im);
        int32_t y = static_cast<int32_t>((a1 * y_prev + b0 * (phase + phase_prev)) >> 30);
        out[k] = static_cast<int16_t>(y >> 16);
        i0 = i;
        q0 = q;
        phase_prev = phase;
        y_prev = y;
    }
    state->prev_i = static_cast<int32_t>(i0);
    state->prev_q = static_cast<int32_t>(q0);
    state->prev_phase = static_cast<int32_t>(phase_prev);
    state->prev_output = static_cast<int32_t>(y_prev);
}
