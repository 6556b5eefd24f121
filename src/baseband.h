// Baseband demodulation: from a block of interleaved I/Q samples to the
// amplitude signal (with the block's mean level in dB), its low-pass AM
// signal, and the FM discriminator signal.
//
// Every kernel works on one whole block; the states carry the filters from
// one block to the next so that a signal spanning two blocks has no seam.
// `len` is the number of complex samples: iq holds 2 x len values and the
// output span must hold at least len values.
#pragma once

#include <cstdint>
#include <span>

// AM low-pass filter state. Zero is a valid start.
struct lowpass_filter_state {
    int16_t prev_output;
    int16_t prev_input;
};

// FM discriminator state. Zero is a valid start: a rate of 0 makes the first
// call compute the coefficients.
struct fm_discriminator_state {
    int32_t prev_i;
    int32_t prev_q;
    int32_t prev_phase;
    int32_t prev_output;
    uint32_t rate;
    int32_t coef_a16[2]; // 8-bit path, scale 2^14 in use; [0] = 32768 once computed
    int32_t coef_b16[2];
    int64_t coef_a32[2]; // 16-bit path, scale 2^30; [0] = 2^30 once computed
    int64_t coef_b32[2];
};

// Entry i holds (127 - i)^2, the squared distance of an 8-bit component from
// the centre. Filled by baseband_init.
extern uint16_t scaled_squares[256];

// Level floors: the result for an empty block or a mean below 1.
constexpr float BASEBAND_ENVELOPE_FLOOR_DB = -42.1442f;
constexpr float BASEBAND_MAGNITUDE_FLOOR_DB = -84.2884f;

void baseband_init();

// Amplitude kernels; each returns the block's mean level in dB full scale.
float envelope_detect(std::span<const uint8_t> iq, std::span<uint16_t> out);
float envelope_detect_nolut(std::span<const uint8_t> iq, std::span<uint16_t> out);
float magnitude_est_cu8(std::span<const uint8_t> iq, std::span<uint16_t> out);
float magnitude_true_cu8(std::span<const uint8_t> iq, std::span<uint16_t> out);
float magnitude_est_cs16(std::span<const int16_t> iq, std::span<uint16_t> out);
float magnitude_true_cs16(std::span<const int16_t> iq, std::span<uint16_t> out);

// y has at least x.size() values.
void baseband_low_pass_filter(std::span<const uint16_t> x, std::span<int16_t> y, lowpass_filter_state *state);

// `cutoff` above 10000 is in Hz, from 1 to 10000 a time constant in us,
// below 1 relative to the sample rate.
void baseband_demod_FM(std::span<const uint8_t> iq, std::span<int16_t> out, uint32_t samp_rate, float cutoff, fm_discriminator_state *state);
void baseband_demod_FM_cs16(std::span<const int16_t> iq, std::span<int16_t> out, uint32_t samp_rate, float cutoff, fm_discriminator_state *state);
