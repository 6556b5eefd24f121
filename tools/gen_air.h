// Random air: an endless cu8 stream of receiver noise in which pulse packages
// of random bits come and go, each sent in the line code and timings of one
// of a set of decoders, at a random level, carrier offset and (for FSK)
// deviation. It stands for a band full of transmitters that no decoder
// knows: whatever records a decoder set prints from it are false ones.
//
// Deterministic for a seed. The noise comes from a table of Gaussian values
// indexed at random, so that hours of it cost little more than copying;
// packages are encoded with the line codes of gen_signal.h.
//
// Header-only, for the test suite and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "decoder.h"
#include "gen_signal.h"

struct gen_air_timing {
    gen_params params;
    bool fsk;
};

struct gen_air {
    uint32_t sample_rate;
    double noise_sigma; // per component, 1.0 = full scale
    std::vector<gen_air_timing> timings;
    std::mt19937_64 rng;
    std::vector<float> gauss; // standard normal values, indexed by 16 random bits
    uint64_t noise_bits;      // random bits not used yet, 16 per noise value
    unsigned noise_bits_left;

    // the package being sent: silence before it, then its runs
    std::vector<gen_run> runs;
    size_t run;
    uint64_t run_left;
    double amplitude;
    std::complex<double> carrier; // current phasor of the oscillator
    std::complex<double> step_mark, step_space;

    uint64_t packages; // packages started so far
    uint64_t samples;  // samples written so far
};

// The line code that sends what a decoder of `modulation` slices.
inline bool gen_air_line_code(unsigned modulation, gen_line_code *code)
{
    switch (modulation) {
    case OOK_PCM: *code = GEN_PCM; return true;
    case OOK_PPM: *code = GEN_PPM; return true;
    case OOK_PWM: *code = GEN_PWM; return true;
    case OOK_MC_ZEROBIT: *code = GEN_MANCHESTER; return true;
    case OOK_DMC: *code = GEN_DMC; return true;
    case OOK_PIWM_RAW: *code = GEN_NRZ; return true;
    case OOK_PIWM_DC: *code = GEN_PIWM_DC; return true;
    case OOK_NRZS: *code = GEN_NRZS; return true;
    case OOK_MC_OSV1: *code = GEN_OSV1; return true;
    case FSK_PCM: *code = GEN_FSK_PCM; return true;
    case FSK_PWM: *code = GEN_FSK_PWM; return true;
    case FSK_MC_ZEROBIT: *code = GEN_FSK_MANCHESTER; return true;
    default: return false;
    }
}

// A transmitter with a decoder's timings: rows apart by a little more than
// the decoder's row gap, the package closed by twice its reset.
inline bool gen_air_timing_for(const r_decoder &d, gen_air_timing *t)
{
    gen_params p{};
    if (!gen_air_line_code(d.modulation, &p.code) || d.short_us <= 0) {
        return false;
    }
    p.short_us = d.short_us;
    p.long_us = d.long_us > 0 ? d.long_us : d.short_us;
    if (p.code == GEN_NRZ || p.code == GEN_MANCHESTER || p.code == GEN_FSK_MANCHESTER || p.code == GEN_NRZS) {
        p.long_us = p.short_us;
    }
    if ((p.code == GEN_PCM || p.code == GEN_FSK_PCM) && p.short_us > p.long_us) {
        p.long_us = p.short_us;
    }
    p.pulse_us = std::min(p.short_us, p.long_us) / 2;
    p.period_us = p.short_us + p.long_us;
    double const reset = d.reset_us > 0 ? d.reset_us : 10 * p.long_us;
    p.gap_us = d.gap_us > 0 && d.gap_us * 1.25 < reset ? d.gap_us * 1.25 : reset * 1.5;
    p.reset_us = reset * 2;
    if (p.code == GEN_OSV1) {
        p.gap_us = std::max(p.gap_us, 2 * p.short_us);
    }
    p.repeat = 1;
    t->params = p;
    t->fsk = gen_is_fsk(p.code);
    return true;
}

// `timings` must not be empty.
inline void gen_air_init(gen_air *air, std::vector<gen_air_timing> timings, uint32_t sample_rate, double noise_db,
        uint64_t seed)
{
    *air = gen_air{};
    air->sample_rate = sample_rate;
    air->noise_sigma = std::sqrt(std::pow(10.0, noise_db / 10.0) / 2.0);
    air->timings = std::move(timings);
    air->rng.seed(seed);
    gen_noise g{};
    g.rng.seed(seed ^ 0x9e3779b97f4a7c15ULL);
    air->gauss.resize(65536);
    for (float &v : air->gauss) {
        v = static_cast<float>(gen_gaussian(&g));
    }
    air->carrier = 1.0;
}

inline double gen_air_uniform(gen_air *air, double lo, double hi)
{
    return lo + (hi - lo) * (static_cast<double>(air->rng() >> 11) * (1.0 / 9007199254740992.0));
}

// Silence of 10 to 200 ms, then one to three rows of 4 to 300 random bits
// in the timings of a decoder chosen at random, 8 to 30 dB above the noise.
// Rows are independent, never repeats of one another: a protocol without an
// integrity check may rightly accept a row its transmitter repeated, not chance.
inline void gen_air_next_package(gen_air *air)
{
    gen_air_timing const &t = air->timings[air->rng() % air->timings.size()];
    gen_params p = t.params;
    p.sample_rate = air->sample_rate;
    p.lead_ms = gen_air_uniform(air, 10, 200);
    gen_rows rows(1 + air->rng() % 3);
    for (auto &row : rows) {
        row.resize(4 + air->rng() % 297);
        for (auto &bit : row) {
            bit = air->rng() & 1;
        }
        if (p.code == GEN_MANCHESTER || p.code == GEN_FSK_MANCHESTER) {
            row[0] = 0; // the zero-bit slicer implies it
        }
    }
    std::string err; // a single transmission always fits its schedule
    gen_build_runs(p, gen_encode_message(p, rows), &air->runs, &err);
    air->run = 0;
    air->run_left = air->runs.empty() ? 0 : air->runs[0].samples;

    double const noise_db = 20.0 * std::log10(air->noise_sigma * std::sqrt(2.0));
    air->amplitude = std::pow(10.0, (noise_db + gen_air_uniform(air, 8, 30)) / 20.0);
    double const nyquist = air->sample_rate / 2.0;
    double deviation = t.fsk ? gen_air_uniform(air, 0.08, 0.2) * nyquist : 0.0;
    double offset = gen_air_uniform(air, -1, 1) * (0.6 * nyquist - deviation);
    auto step = [&](double hz) { return std::polar(1.0, 2.0 * M_PI * hz / air->sample_rate); };
    air->step_mark = step(offset + deviation);
    air->step_space = step(offset - deviation);
    air->packages += 1;
}

// Writes `samples` complex samples of cu8 into `out` (2 bytes each).
inline void gen_air_fill(gen_air *air, std::span<uint8_t> out)
{
    size_t const samples = out.size() / 2;
    uint8_t *o = out.data();
    auto noise = [air]() {
        if (air->noise_bits_left == 0) {
            air->noise_bits = air->rng();
            air->noise_bits_left = 4;
        }
        --air->noise_bits_left;
        float v = air->gauss[air->noise_bits & 0xffff];
        air->noise_bits >>= 16;
        return v;
    };
    auto to_u8 = [](double x) {
        long v = 128L + std::lround(x * 128.0);
        return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    size_t done = 0;
    while (done < samples) {
        while (air->run_left == 0) {
            if (air->run + 1 < air->runs.size()) {
                air->run_left = air->runs[++air->run].samples;
            }
            else {
                gen_air_next_package(air);
            }
        }
        gen_tx const tx = air->runs[air->run].tx;
        size_t const n = static_cast<size_t>(std::min<uint64_t>(air->run_left, samples - done));
        double const sigma = air->noise_sigma;
        if (tx == GEN_OFF) {
            for (size_t k = 0; k < n; ++k) {
                o[2 * (done + k)] = to_u8(sigma * noise());
                o[2 * (done + k) + 1] = to_u8(sigma * noise());
            }
        }
        else {
            // the oscillator runs on through tone changes, as a real
            // transmitter's synthesiser does; the phasor is renormalised per
            // run so that rounding never changes the level
            std::complex<double> const w = tx == GEN_MARK ? air->step_mark : air->step_space;
            std::complex<double> z = air->carrier / std::abs(air->carrier);
            for (size_t k = 0; k < n; ++k) {
                o[2 * (done + k)] = to_u8(air->amplitude * z.real() + sigma * noise());
                o[2 * (done + k) + 1] = to_u8(air->amplitude * z.imag() + sigma * noise());
                z *= w;
            }
            air->carrier = z;
        }
        done += n;
        air->run_left -= n;
    }
    air->samples += samples;
}
