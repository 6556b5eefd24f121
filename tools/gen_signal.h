// Test-signal generator: turns rows of bits into an exact, deterministic I/Q
// recording of an OOK or FSK transmission in one of the sample file formats,
// so that tests (and users) can make recordings whose content is known.
//
// Three stages, each usable on its own:
//   1. gen_encode_message: rows of bits -> transmitter states with durations
//      in microseconds, following the line code;
//   2. gen_build_runs: the whole file's schedule (silence, repeats, periodic
//      transmissions) -> runs of whole samples;
//   3. gen_write: runs -> samples in the output format.
//
// Header-only so that both the tool and the test binary can use it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "baseband.h"
#include "bitbuffer.h"
#include "fileformat.h"

enum gen_line_code {
    GEN_PPM,
    GEN_PWM,
    GEN_PCM,
    GEN_NRZ,
    GEN_MANCHESTER,
    GEN_FSK_PCM,
    GEN_FSK_PWM,
    GEN_FSK_MANCHESTER,
    GEN_DMC,
    GEN_PIWM_DC,
    GEN_NRZS,
    GEN_WIDTHS,
    GEN_OSV1,
};

// What the transmitter does during one stretch of time. For OOK a pulse is
// carrier at the offset and a gap is silence; for FSK a pulse is the mark
// tone (offset + deviation), a gap the space tone (offset - deviation), and
// only the silence between transmissions switches the carrier off.
enum gen_tx {
    GEN_OFF,
    GEN_MARK,
    GEN_SPACE,
};

struct gen_segment {
    gen_tx tx;
    double us;
};

struct gen_run {
    gen_tx tx;
    uint64_t samples;
};

struct gen_params {
    const char *out_spec;
    const char *rows;
    uint32_t sample_rate;
    uint32_t center_frequency;
    gen_line_code code;
    double short_us;
    double long_us;
    double gap_us;
    double sync_us;
    double reset_us;
    double pulse_us;
    double period_us;
    int repeat;
    double level_db;
    double noise_db;
    bool noise;
    double offset_hz;
    double deviation_hz;
    uint64_t seed;
    double lead_ms;
    double tail_ms;
    double every_s;
    double duration_s;
    std::vector<double> widths; // -m widths: carrier and gap widths in turn, in us
};

inline bool gen_is_fsk(gen_line_code code)
{
    return code == GEN_FSK_PCM || code == GEN_FSK_PWM || code == GEN_FSK_MANCHESTER;
}

// ---- Line codes ---------------------------------------------------------

using gen_rows = std::vector<std::vector<uint8_t>>;

// Rows of a test code such as "{25}fb2dd58/{8}ff"; rows without bits carry
// nothing to send and are left out.
inline gen_rows gen_parse_rows(const char *code)
{
    gen_rows rows;
    bitbuffer bits;
    bitbuffer_parse(&bits, code);
    for (unsigned r = 0; r < bits.num_rows; ++r) {
        if (bits.bits_per_row[r] == 0) {
            continue;
        }
        std::vector<uint8_t> row;
        for (unsigned b = 0; b < bits.bits_per_row[r]; ++b) {
            row.push_back(static_cast<uint8_t>(bitbuffer_get_bit(&bits, r, b)));
        }
        rows.push_back(row);
    }
    return rows;
}

inline void gen_append(std::vector<gen_segment> &seq, gen_tx tx, double us)
{
    if (us <= 0.0) {
        return;
    }
    if (!seq.empty() && seq.back().tx == tx) {
        seq.back().us += us;
    }
    else {
        seq.push_back({tx, us});
    }
}

// The gap after a PWM pulse fills the bit period, but is never shorter than
// the short width so that pulses stay apart.
inline double gen_pwm_gap(const gen_params &p, double pulse)
{
    return std::max(p.period_us - pulse, p.short_us);
}

// One transmission of all rows: rows are separated by the row gap; the
// message ends with its last pulse or bit (the reset follows separately).
inline std::vector<gen_segment> gen_encode_message(const gen_params &p, const gen_rows &rows)
{
    std::vector<gen_segment> seq;
    // -m widths sends its one list of widths; the bit rows do not apply
    static const gen_rows one_empty_row{{}};
    gen_rows const &sent = p.code == GEN_WIDTHS ? one_empty_row : rows;
    for (size_t r = 0; r < sent.size(); ++r) {
        if (r > 0) {
            gen_append(seq, GEN_SPACE, p.gap_us);
        }
        auto const &row = sent[r];
        switch (p.code) {
        case GEN_PPM:
            // Data in the gaps: a 0 is a short gap, a 1 a long one, each after
            // a fixed pulse; a closing pulse ends the last bit's gap.
            if (p.sync_us > 0) {
                gen_append(seq, GEN_MARK, p.pulse_us);
                gen_append(seq, GEN_SPACE, p.sync_us);
            }
            for (uint8_t bit : row) {
                gen_append(seq, GEN_MARK, p.pulse_us);
                gen_append(seq, GEN_SPACE, bit ? p.long_us : p.short_us);
            }
            gen_append(seq, GEN_MARK, p.pulse_us);
            break;
        case GEN_PWM:
        case GEN_FSK_PWM:
            // Data in the pulses: a short pulse is a 1, a long pulse a 0.
            if (p.sync_us > 0) {
                gen_append(seq, GEN_MARK, p.sync_us);
                gen_append(seq, GEN_SPACE, gen_pwm_gap(p, p.sync_us));
            }
            for (size_t b = 0; b < row.size(); ++b) {
                double pulse = row[b] ? p.short_us : p.long_us;
                gen_append(seq, GEN_MARK, pulse);
                if (b + 1 < row.size()) {
                    gen_append(seq, GEN_SPACE, gen_pwm_gap(p, pulse));
                }
            }
            break;
        case GEN_PCM:
        case GEN_NRZ:
        case GEN_FSK_PCM:
            // One bit per period (long): a 1 is carrier for the first `short`
            // of it, all of it when short equals long (NRZ); a 0 is a gap.
            for (uint8_t bit : row) {
                if (bit) {
                    gen_append(seq, GEN_MARK, p.short_us);
                    gen_append(seq, GEN_SPACE, p.long_us - p.short_us);
                }
                else {
                    gen_append(seq, GEN_SPACE, p.long_us);
                }
            }
            break;
        case GEN_MANCHESTER:
        case GEN_FSK_MANCHESTER:
            // Half-bits of `short`: a 1 falls mid-bit (carrier, then gap), a
            // 0 rises (gap, then carrier). The leading 0 of every row is the
            // one the zero-bit slicer implies from the row's first rising edge.
            for (uint8_t bit : row) {
                gen_append(seq, bit ? GEN_MARK : GEN_SPACE, p.short_us);
                gen_append(seq, bit ? GEN_SPACE : GEN_MARK, p.short_us);
            }
            break;
        case GEN_DMC:
        case GEN_PIWM_DC: {
            // The level toggles at every element, starting with carrier. For
            // differential Manchester a 1 is two short elements and a 0 one
            // long one; for PIWM every element is one bit, short 1, long 0.
            bool on = true;
            auto element = [&](double us) {
                gen_append(seq, on ? GEN_MARK : GEN_SPACE, us);
                on = !on;
            };
            for (uint8_t bit : row) {
                if (p.code == GEN_DMC && bit) {
                    element(p.short_us);
                    element(p.short_us);
                }
                else {
                    element(bit ? p.short_us : p.long_us);
                }
            }
            break;
        }
        case GEN_NRZS: {
            // Every 0 ends a pulse: a run of n 1-bits and its 0 are one pulse
            // of n and a half short periods (a lone 0 half a period), each
            // followed by a short gap. Trailing 1-bits close with a 0.
            unsigned ones = 0;
            for (size_t b = 0; b <= row.size(); ++b) {
                if (b < row.size() && row[b]) {
                    ++ones;
                    continue;
                }
                if (b == row.size() && ones == 0) {
                    break;
                }
                if (!seq.empty() && seq.back().tx == GEN_MARK) {
                    gen_append(seq, GEN_SPACE, p.short_us);
                }
                gen_append(seq, GEN_MARK, (ones + 0.5) * p.short_us);
                ones = 0;
            }
            break;
        }
        case GEN_OSV1: {
            // Oregon Scientific v1: 12 clock pulses of short, the last one
            // followed by the gap; a sync pulse and a gap half a short
            // shorter, so that the slicer can tell a first 0 (whose leading
            // half lengthens that gap) from a first 1; then Manchester
            // half-bits of short: 1 = carrier then none, 0 = none then carrier.
            double const sync = p.sync_us > 0 ? p.sync_us : 4 * p.short_us;
            for (int k = 0; k < 12; ++k) {
                gen_append(seq, GEN_MARK, p.short_us);
                gen_append(seq, GEN_SPACE, k < 11 ? p.short_us : p.gap_us);
            }
            gen_append(seq, GEN_MARK, sync);
            gen_append(seq, GEN_SPACE, sync - p.short_us / 2);
            for (uint8_t bit : row) {
                gen_append(seq, bit ? GEN_MARK : GEN_SPACE, p.short_us);
                gen_append(seq, bit ? GEN_SPACE : GEN_MARK, p.short_us);
            }
            break;
        }
        case GEN_WIDTHS:
            // The row's own widths: carrier and gap in turn, starting with carrier.
            for (size_t k = 0; k < p.widths.size(); ++k) {
                gen_append(seq, k % 2 == 0 ? GEN_MARK : GEN_SPACE, p.widths[k]);
            }
            break;
        }
    }
    // Gaps at the edges of a message merge into the silence around it, and
    // for OOK every gap inside it is silence too.
    if (!gen_is_fsk(p.code)) {
        for (auto &s : seq) {
            if (s.tx == GEN_SPACE) {
                s.tx = GEN_OFF;
            }
        }
        std::vector<gen_segment> merged;
        for (auto const &s : seq) {
            gen_append(merged, s.tx, s.us);
        }
        seq.swap(merged);
    }
    return seq;
}

inline double gen_duration_us(const std::vector<gen_segment> &seq)
{
    double us = 0.0;
    for (auto const &s : seq) {
        us += s.us;
    }
    return us;
}

// ---- Schedule -----------------------------------------------------------

// The file: lead silence; one transmission, or one every `every_s` seconds
// for `duration_s`; each transmission is the message `repeat` times, each
// followed by the reset gap; then silence up to the duration and the tail.
// Edges fall on the sample nearest to their exact time, so widths never
// drift however long the file.
inline bool gen_build_runs(const gen_params &p, const std::vector<gen_segment> &message, std::vector<gen_run> *runs, std::string *err)
{
    std::vector<gen_segment> transmission;
    for (int k = 0; k < p.repeat; ++k) {
        for (auto const &s : message) {
            gen_append(transmission, s.tx, s.us);
        }
        gen_append(transmission, GEN_OFF, p.reset_us);
    }
    double tx_us = gen_duration_us(transmission);
    double lead_us = p.lead_ms * 1000.0;
    double every_us = p.every_s * 1e6;
    double duration_us = p.duration_s * 1e6;
    if (p.every_s > 0 && tx_us > every_us) {
        *err = "a transmission lasts " + std::to_string(tx_us / 1000.0) + " ms, longer than --every";
        return false;
    }

    // Absolute start times of each segment, then the end of the file.
    std::vector<std::pair<gen_tx, double>> edges;
    double t = 0.0;
    auto push = [&](gen_tx tx, double us) {
        if (us > 0.0) {
            edges.emplace_back(tx, t);
            t += us;
        }
    };
    auto pad_to = [&](double abs_us) { push(GEN_OFF, abs_us - t); };

    push(GEN_OFF, lead_us);
    unsigned count = p.every_s > 0 ? static_cast<unsigned>(std::ceil(duration_us / every_us)) : 1;
    for (unsigned k = 0; k < count; ++k) {
        pad_to(lead_us + k * every_us);
        for (auto const &s : transmission) {
            push(s.tx, s.us);
        }
    }
    pad_to(lead_us + duration_us);
    push(GEN_OFF, p.tail_ms * 1000.0);

    double spu = p.sample_rate / 1e6;
    runs->clear();
    for (size_t i = 0; i < edges.size(); ++i) {
        double end = i + 1 < edges.size() ? edges[i + 1].second : t;
        int64_t s0 = std::llround(edges[i].second * spu);
        int64_t s1 = std::llround(end * spu);
        if (s1 <= s0) {
            continue; // shorter than half a sample
        }
        uint64_t n = static_cast<uint64_t>(s1 - s0);
        if (!runs->empty() && runs->back().tx == edges[i].first) {
            runs->back().samples += n;
        }
        else {
            runs->push_back({edges[i].first, n});
        }
    }
    return true;
}

inline uint64_t gen_total_samples(const std::vector<gen_run> &runs)
{
    uint64_t n = 0;
    for (auto const &r : runs) {
        n += r.samples;
    }
    return n;
}

// ---- Rendering ----------------------------------------------------------

// Deterministic everywhere: the 64-bit Mersenne Twister is fully specified
// and the Gaussian transform is written out (std::normal_distribution is
// not the same across standard libraries).
struct gen_noise {
    std::mt19937_64 rng;
    double spare;
    bool have_spare;
};

inline double gen_uniform(gen_noise *g)
{
    // 53 random bits in (0, 1]: never 0, so the logarithm is finite
    return (static_cast<double>(g->rng() >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

inline double gen_gaussian(gen_noise *g)
{
    if (g->have_spare) {
        g->have_spare = false;
        return g->spare;
    }
    double r = std::sqrt(-2.0 * std::log(gen_uniform(g)));
    double phi = 2.0 * M_PI * gen_uniform(g);
    g->spare = r * std::sin(phi);
    g->have_spare = true;
    return r * std::cos(phi);
}

// Formats the generator writes; am.s16 and fm.s16 are what the receiver's
// own demodulation makes of the same signal in 8-bit form.
inline bool gen_format_supported(uint32_t format)
{
    return format == FMT_CU8 || format == FMT_CS8 || format == FMT_CS16 || format == FMT_CF32
            || format == FMT_AM_S16 || format == FMT_FM_S16;
}

struct gen_renderer {
    const gen_params *p;
    uint32_t format;
    double amplitude;   // of the carrier, 1.0 = full scale
    double noise_sigma; // per component
    double phase;
    gen_noise noise;
    lowpass_filter_state lowpass;
    fm_discriminator_state fm;
};

inline void gen_renderer_init(gen_renderer *g, const gen_params *p, uint32_t format)
{
    *g = gen_renderer{};
    g->p = p;
    g->format = format;
    // 0 dBFS is one component at full scale; the noise level is the total
    // power of both components.
    g->amplitude = std::pow(10.0, p->level_db / 20.0);
    g->noise_sigma = p->noise ? std::sqrt(std::pow(10.0, p->noise_db / 10.0) / 2.0) : 0.0;
    g->noise.rng.seed(p->seed);
    baseband_init();
}

inline uint8_t gen_to_u8(double x)
{
    return static_cast<uint8_t>(std::clamp(128L + std::lround(x * 128.0), 0L, 255L));
}

// Renders `n` complex samples of one transmitter state as floats into iq.
inline void gen_render(gen_renderer *g, gen_tx tx, size_t n, float *iq)
{
    double freq = g->p->offset_hz;
    if (gen_is_fsk(g->p->code)) {
        freq += tx == GEN_MARK ? g->p->deviation_hz : tx == GEN_SPACE ? -g->p->deviation_hz : 0.0;
    }
    double step = 2.0 * M_PI * freq / g->p->sample_rate;
    double a = tx == GEN_OFF ? 0.0 : g->amplitude;
    for (size_t k = 0; k < n; ++k) {
        double i = a * std::cos(g->phase);
        double q = a * std::sin(g->phase);
        if (g->noise_sigma > 0.0) {
            i += g->noise_sigma * gen_gaussian(&g->noise);
            q += g->noise_sigma * gen_gaussian(&g->noise);
        }
        iq[2 * k] = static_cast<float>(i);
        iq[2 * k + 1] = static_cast<float>(q);
        // The oscillator runs on through gaps and tone changes: FSK keeps a
        // continuous phase like a real transmitter's synthesiser.
        g->phase += step;
        if (g->phase >= M_PI) {
            g->phase -= 2.0 * M_PI;
        }
        else if (g->phase < -M_PI) {
            g->phase += 2.0 * M_PI;
        }
    }
}

// Converts n complex float samples to the output format; returns the bytes
// placed in `out`, which holds at least 8 x n bytes.
inline size_t gen_convert(gen_renderer *g, const float *iq, size_t n, uint8_t *out, uint8_t *cu8_scratch, uint16_t *env_scratch)
{
    switch (g->format) {
    case FMT_CU8:
        for (size_t k = 0; k < 2 * n; ++k) {
            out[k] = gen_to_u8(iq[k]);
        }
        return 2 * n;
    case FMT_CS8:
        for (size_t k = 0; k < 2 * n; ++k) {
            out[k] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(iq[k] * 128.0), -128L, 127L)));
        }
        return 2 * n;
    case FMT_CS16:
        for (size_t k = 0; k < 2 * n; ++k) {
            auto v = static_cast<int16_t>(std::clamp(std::lround(iq[k] * 32768.0), -32768L, 32767L));
            memcpy(out + 2 * k, &v, 2);
        }
        return 4 * n;
    case FMT_CF32:
        memcpy(out, iq, 8 * n);
        return 8 * n;
    case FMT_AM_S16:
    case FMT_FM_S16: {
        for (size_t k = 0; k < 2 * n; ++k) {
            cu8_scratch[k] = gen_to_u8(iq[k]);
        }
        std::span<const uint8_t> in(cu8_scratch, 2 * n);
        std::span<int16_t> s16(reinterpret_cast<int16_t *>(out), n);
        if (g->format == FMT_AM_S16) {
            std::span<uint16_t> env(env_scratch, n);
            envelope_detect(in, env);
            baseband_low_pass_filter(env, s16, &g->lowpass);
        }
        else {
            // the discriminator cutoff the receiver uses by default
            baseband_demod_FM(in, s16, g->p->sample_rate, 0.1f, &g->fm);
        }
        return 2 * n;
    }
    default:
        return 0;
    }
}

// Writes the whole file; returns false on a write error.
inline bool gen_write(const gen_params &p, uint32_t format, const std::vector<gen_run> &runs, FILE *out)
{
    constexpr size_t CHUNK = 65536;
    gen_renderer g;
    gen_renderer_init(&g, &p, format);
    std::vector<float> iq(2 * CHUNK);
    std::vector<uint8_t> bytes(8 * CHUNK);
    std::vector<uint8_t> cu8(2 * CHUNK);
    std::vector<uint16_t> env(CHUNK);
    for (auto const &run : runs) {
        uint64_t left = run.samples;
        while (left > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, CHUNK));
            gen_render(&g, run.tx, n, iq.data());
            size_t len = gen_convert(&g, iq.data(), n, bytes.data(), cu8.data(), env.data());
            if (fwrite(bytes.data(), 1, len, out) != len) {
                return false;
            }
            left -= n;
        }
    }
    return true;
}

// ---- Command line -------------------------------------------------------

inline const char *gen_help_text()
{
    return "Usage: ismwave_gen -o <file> -m <code> --short <us> --rows <code> [options]\n"
           "Writes an exact, deterministic I/Q recording of OOK or FSK transmissions.\n"
           "\n"
           "  -o <file>          output; the format comes from the name as for reading\n"
           "                     (e.g. g001_433.92M_250k.cu8, or a prefix: cs16:out.bin, cf32:-)\n"
           "                     formats: cu8, cs8, cs16, cf32, am.s16, fm.s16; '-' is stdout\n"
           "  -s <rate>          sample rate, e.g. 250k, 1M (default: from the name, else 250k)\n"
           "  -f <freq>          center frequency the recording stands for (default: from the\n"
           "                     name, else 433.92M); the samples do not depend on it\n"
           "  -m <code>          line code: ppm, pwm, pcm, nrz, manchester, dmc, piwm_dc, nrzs,\n"
           "                     fsk_pcm, fsk_pwm, fsk_manchester, widths, osv1\n"
           "  --rows <code>      rows of bits as a test code: {36}abcdef012/{36}abcdef012;\n"
           "                     for widths: carrier and gap widths in us in turn, 500,1000,500\n"
           "  --short <us>       short width (required)\n"
           "  --long <us>        long width (default: short)\n"
           "  --pulse <us>       ppm: the fixed pulse width (default: short)\n"
           "  --period <us>      pwm, fsk_pwm: the bit period (default: short + long)\n"
           "  --sync <us>        ppm: a sync gap, pwm: a sync pulse, before each row;\n"
           "                     osv1: the sync pulse (default: 4 x short)\n"
           "  --gap <us>         gap between rows (default: 4 x the longest width)\n"
           "  --reset <us>       gap after each message (default: 4 x gap, at least 10000)\n"
           "  --repeat <n>       messages per transmission (default: 1)\n"
           "  --level <dBFS>     carrier level, 0 = one component at full scale (default: -10)\n"
           "  --noise <dBFS>     Gaussian noise of this total power on I and Q (default: none)\n"
           "  --seed <n>         noise seed (default: 1)\n"
           "  --offset <Hz>      carrier offset from the center frequency (default: 0)\n"
           "  --deviation <Hz>   fsk: mark at offset + deviation, space at offset - deviation\n"
           "                     (default: 50k)\n"
           "  --lead-silence <ms>, --tail-silence <ms>  silence before and after (default: 10)\n"
           "  --every <s> --duration <s>  one transmission every <s> seconds for <s> seconds\n"
           "  -h, --help         this text\n"
           "\n"
           "Line codes, as the receiver's slicers read them:\n"
           "  ppm         every bit is a pulse of --pulse followed by a gap: short gap = 0,\n"
           "              long gap = 1; a closing pulse ends the last bit's gap.\n"
           "  pwm         every bit is a pulse: short pulse = 1, long pulse = 0; each pulse\n"
           "              is followed by a gap that fills --period (at least short).\n"
           "  pcm         one bit per period of long: 1 = carrier for short (all of the period\n"
           "              when short = long, NRZ), 0 = no carrier.\n"
           "  nrz         pcm with long = short: 1 = carrier for the period, 0 = none.\n"
           "  manchester  half-bits of short: 1 = carrier then none, 0 = none then carrier;\n"
           "              every row starts with the 0 bit the zero-bit slicer implies.\n"
           "  fsk_pcm     pcm with the mark tone for 1 and the space tone for 0.\n"
           "  fsk_pwm     pwm with mark-tone pulses and space-tone gaps.\n"
           "  fsk_manchester  manchester with the mark tone for carrier, the space tone for none.\n"
           "  dmc         differential Manchester: the level toggles at every element, starting\n"
           "              with carrier; 1 = two elements of short, 0 = one element of long.\n"
           "  piwm_dc     the level toggles at every element, starting with carrier; every\n"
           "              element is a bit: short = 1, long = 0.\n"
           "  nrzs        a run of n 1-bits and the 0 after it are one pulse of n + 0.5 short\n"
           "              periods, pulses apart by short gaps; trailing 1-bits close with a 0.\n"
           "  widths      --rows lists the widths themselves; one row, sent as given.\n"
           "  osv1        12 clock pulses and gaps of short, the last gap --gap (above 1.5 x\n"
           "              short), a pulse of --sync and a gap half a short shorter, then\n"
           "              half-bits of short: 1 = carrier then none, 0 = none then carrier.\n"
           "              One row per message: send repeats with --repeat.\n"
           "Rows are separated by --gap; each message is followed by --reset. For OOK a gap\n"
           "is silence, so leading and trailing 0 bits of pcm and nrz rows merge with it; for\n"
           "FSK the carrier stays on for the whole message (gaps are the space tone) and is\n"
           "off only during the reset and the silences.\n"
           "\n"
           "Example: an FSK sensor 20 kHz above 868.3 MHz keying its tones 40 kHz either side\n"
           "of that, 17.24 kbit/s NRZ, 20 dB above the noise:\n"
           "  ismwave_gen -o s_868.3M_250k.cu8 -m fsk_pcm --short 58 --offset 20k --deviation 40k \\\n"
           "      --noise -30 --rows {48}aaaaaa2dd4c3\n";
}

// A number with an optional metric suffix (k, M, G), e.g. 433.92M or -20k.
inline bool gen_parse_number(const char *text, double *value)
{
    if (!text || !*text) {
        return false;
    }
    char *end;
    double v = strtod(text, &end);
    if (end == text) {
        return false;
    }
    switch (*end) {
    case 'k': case 'K': v *= 1e3; ++end; break;
    case 'M': v *= 1e6; ++end; break;
    case 'G': v *= 1e9; ++end; break;
    default: break;
    }
    if (*end != '\0' || !std::isfinite(v)) {
        return false;
    }
    *value = v;
    return true;
}

inline bool gen_parse_u32(const char *text, uint32_t *value)
{
    double v;
    if (!gen_parse_number(text, &v) || v < 1 || v > 4294967295.0 || v != std::floor(v)) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

struct gen_line_code_name {
    const char *name;
    gen_line_code code;
};

inline constexpr gen_line_code_name GEN_LINE_CODES[] = {
        {"ppm", GEN_PPM},
        {"pwm", GEN_PWM},
        {"pcm", GEN_PCM},
        {"nrz", GEN_NRZ},
        {"manchester", GEN_MANCHESTER},
        {"fsk_pcm", GEN_FSK_PCM},
        {"fsk_pwm", GEN_FSK_PWM},
        {"fsk_manchester", GEN_FSK_MANCHESTER},
        {"dmc", GEN_DMC},
        {"piwm_dc", GEN_PIWM_DC},
        {"nrzs", GEN_NRZS},
        {"widths", GEN_WIDTHS},
        {"osv1", GEN_OSV1},
};

enum gen_parse_result {
    GEN_PARSE_OK,
    GEN_PARSE_HELP,
    GEN_PARSE_ERROR,
};

// Widths for -m widths: positive numbers of microseconds separated by
// commas, at most one per pulse and gap the receiver keeps in a package.
inline bool gen_parse_widths(const char *text, std::vector<double> *widths)
{
    widths->clear();
    const char *s = text;
    while (*s) {
        char *end;
        double v = strtod(s, &end);
        if (end == s || !std::isfinite(v) || v <= 0 || widths->size() >= 2400) {
            return false;
        }
        widths->push_back(v);
        s = end;
        if (*s == ',') {
            ++s;
            if (!*s) {
                return false;
            }
        }
        else if (*s) {
            return false;
        }
    }
    return !widths->empty();
}

// Parses the command line into `p` and checks that the options make a
// sendable signal. On error, `err` says why.
inline gen_parse_result gen_parse_args(int argc, char **argv, gen_params *p, std::string *err)
{
    *p = gen_params{};
    p->repeat = 1;
    p->level_db = -10.0;
    p->deviation_hz = 50000.0;
    p->seed = 1;
    p->lead_ms = 10.0;
    p->tail_ms = 10.0;
    bool have_code = false;
    bool have_long = false;
    const char *rate_arg = nullptr;
    const char *freq_arg = nullptr;

    struct number_option {
        const char *name;
        double *field;
        bool positive; // must be above 0
    } const numbers[] = {
            {"--short", &p->short_us, true},
            {"--long", &p->long_us, true},
            {"--gap", &p->gap_us, true},
            {"--sync", &p->sync_us, true},
            {"--reset", &p->reset_us, true},
            {"--pulse", &p->pulse_us, true},
            {"--period", &p->period_us, true},
            {"--level", &p->level_db, false},
            {"--noise", &p->noise_db, false},
            {"--offset", &p->offset_hz, false},
            {"--deviation", &p->deviation_hz, true},
            {"--lead-silence", &p->lead_ms, false},
            {"--tail-silence", &p->tail_ms, false},
            {"--every", &p->every_s, true},
            {"--duration", &p->duration_s, true},
    };

    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "-h" || opt == "--help") {
            return GEN_PARSE_HELP;
        }
        const char *val = nullptr;
        size_t eq = opt.find('=');
        if (opt.rfind("--", 0) == 0 && eq != std::string::npos) {
            val = argv[i] + eq + 1;
            opt.resize(eq);
        }
        else if (i + 1 < argc) {
            val = argv[i + 1];
            ++i;
        }
        if (!val) {
            *err = "option " + opt + " needs a value";
            return GEN_PARSE_ERROR;
        }

        if (opt == "-o") {
            p->out_spec = val;
        }
        else if (opt == "-s") {
            rate_arg = val;
        }
        else if (opt == "-f") {
            freq_arg = val;
        }
        else if (opt == "--rows") {
            p->rows = val;
        }
        else if (opt == "-m") {
            auto it = std::find_if(std::begin(GEN_LINE_CODES), std::end(GEN_LINE_CODES),
                    [&](auto const &c) { return strcmp(c.name, val) == 0; });
            if (it == std::end(GEN_LINE_CODES)) {
                *err = std::string("unknown line code \"") + val + "\"";
                return GEN_PARSE_ERROR;
            }
            p->code = it->code;
            have_code = true;
        }
        else if (opt == "--repeat" || opt == "--seed") {
            bool repeat = opt == "--repeat";
            double v;
            if (!gen_parse_number(val, &v) || v != std::floor(v) || v < (repeat ? 1 : 0) || v > (repeat ? 1e6 : 1e15)) {
                *err = "invalid value for " + opt + ": " + val;
                return GEN_PARSE_ERROR;
            }
            if (repeat) {
                p->repeat = static_cast<int>(v);
            }
            else {
                p->seed = static_cast<uint64_t>(v);
            }
        }
        else {
            auto it = std::find_if(std::begin(numbers), std::end(numbers),
                    [&](auto const &n) { return opt == n.name; });
            if (it == std::end(numbers)) {
                *err = "unknown option " + opt;
                return GEN_PARSE_ERROR;
            }
            double v;
            if (!gen_parse_number(val, &v) || (it->positive && v <= 0)) {
                *err = "invalid value for " + opt + ": " + val;
                return GEN_PARSE_ERROR;
            }
            *it->field = v;
            if (it->field == &p->noise_db) {
                p->noise = true;
            }
            if (it->field == &p->long_us) {
                have_long = true;
            }
        }
    }

    if (!p->out_spec) {
        *err = "no output file (-o)";
        return GEN_PARSE_ERROR;
    }
    if (!have_code) {
        *err = "no line code (-m)";
        return GEN_PARSE_ERROR;
    }
    if (!p->rows) {
        *err = "no rows (--rows)";
        return GEN_PARSE_ERROR;
    }

    // The name states what the receiver will assume when it reads the file,
    // so the options may not contradict it.
    file_info info;
    file_info_clear(&info);
    uint32_t format = file_info_parse_filename(&info, p->out_spec);
    if (!gen_format_supported(format)) {
        *err = std::string("cannot write format \"") + file_info_string(&info) + "\" (" + p->out_spec + ")";
        return GEN_PARSE_ERROR;
    }
    if (rate_arg && !gen_parse_u32(rate_arg, &p->sample_rate)) {
        *err = std::string("invalid sample rate: ") + rate_arg;
        return GEN_PARSE_ERROR;
    }
    if (freq_arg && !gen_parse_u32(freq_arg, &p->center_frequency)) {
        *err = std::string("invalid frequency: ") + freq_arg;
        return GEN_PARSE_ERROR;
    }
    if (rate_arg && info.sample_rate && info.sample_rate != p->sample_rate) {
        *err = "-s " + std::to_string(p->sample_rate) + " contradicts the rate " + std::to_string(info.sample_rate) + " in the file name";
        return GEN_PARSE_ERROR;
    }
    if (freq_arg && info.center_frequency && info.center_frequency != p->center_frequency) {
        *err = "-f " + std::to_string(p->center_frequency) + " contradicts the frequency " + std::to_string(info.center_frequency) + " in the file name";
        return GEN_PARSE_ERROR;
    }
    if (!rate_arg) {
        p->sample_rate = info.sample_rate ? info.sample_rate : 250000;
    }
    if (!freq_arg) {
        p->center_frequency = info.center_frequency ? info.center_frequency : 433920000;
    }

    // Widths and their defaults per line code.
    if (p->code == GEN_WIDTHS) {
        if (!gen_parse_widths(p->rows, &p->widths)) {
            *err = std::string("--rows for widths needs positive widths in us separated by commas: ") + p->rows;
            return GEN_PARSE_ERROR;
        }
        p->short_us = *std::min_element(p->widths.begin(), p->widths.end());
        have_long = true;
        p->long_us = *std::max_element(p->widths.begin(), p->widths.end());
    }
    if (p->short_us <= 0) {
        *err = "no short width (--short)";
        return GEN_PARSE_ERROR;
    }
    bool const one_width = p->code == GEN_NRZ || p->code == GEN_MANCHESTER || p->code == GEN_FSK_MANCHESTER
            || p->code == GEN_NRZS;
    if (one_width) {
        if (have_long && p->long_us != p->short_us) {
            *err = "--long does not apply to nrz, nrzs and manchester";
            return GEN_PARSE_ERROR;
        }
        p->long_us = p->short_us;
    }
    else if (!have_long) {
        if (p->code == GEN_PPM || p->code == GEN_PWM || p->code == GEN_FSK_PWM || p->code == GEN_DMC
                || p->code == GEN_PIWM_DC) {
            *err = "no long width (--long)";
            return GEN_PARSE_ERROR;
        }
        p->long_us = p->short_us;
    }
    if ((p->code == GEN_PCM || p->code == GEN_FSK_PCM) && p->short_us > p->long_us) {
        *err = "pcm needs short (the pulse) not above long (the bit period)";
        return GEN_PARSE_ERROR;
    }
    if (p->sync_us > 0 && p->code != GEN_PPM && p->code != GEN_PWM && p->code != GEN_FSK_PWM && p->code != GEN_OSV1) {
        *err = "--sync applies to ppm, pwm and osv1";
        return GEN_PARSE_ERROR;
    }
    if (p->pulse_us <= 0) {
        p->pulse_us = p->short_us;
    }
    if (p->period_us <= 0) {
        p->period_us = p->short_us + p->long_us;
    }
    bool const manchester = p->code == GEN_MANCHESTER || p->code == GEN_FSK_MANCHESTER;
    double unit = manchester ? 2 * p->short_us : std::max(p->short_us, p->long_us);
    if (p->gap_us <= 0) {
        p->gap_us = 4 * unit;
    }
    if (p->reset_us <= 0) {
        p->reset_us = std::max(4 * p->gap_us, 10000.0);
    }
    // the widths the osv1 slicer needs to find the preamble's end and the sync
    if (p->code == GEN_OSV1 && p->gap_us <= 1.5 * p->short_us) {
        *err = "osv1 needs --gap above 1.5 x short";
        return GEN_PARSE_ERROR;
    }
    if (p->code == GEN_OSV1 && p->sync_us > 0 && p->sync_us < 3.5 * p->short_us) {
        *err = "osv1 needs --sync of at least 3.5 x short";
        return GEN_PARSE_ERROR;
    }

    // Tones must stay inside the band the sample rate can represent.
    double nyquist = p->sample_rate / 2.0;
    double top = std::abs(p->offset_hz) + (gen_is_fsk(p->code) ? p->deviation_hz : 0.0);
    if (top >= nyquist) {
        *err = "offset and deviation reach " + std::to_string(static_cast<long>(top)) + " Hz, beyond half the sample rate";
        return GEN_PARSE_ERROR;
    }
    if (p->every_s > 0 && p->duration_s <= 0) {
        *err = "--every needs --duration";
        return GEN_PARSE_ERROR;
    }
    if (p->lead_ms < 0 || p->tail_ms < 0) {
        *err = "silences cannot be negative";
        return GEN_PARSE_ERROR;
    }
    return GEN_PARSE_OK;
}

// Checks the rows against the line code: the zero-bit slicer implies the
// first bit of every row, so a Manchester row must begin with 0.
inline bool gen_check_rows(const gen_params &p, const gen_rows &rows, std::string *err)
{
    if (p.code == GEN_WIDTHS) {
        return true; // the widths were checked with the options
    }
    if (rows.empty()) {
        *err = std::string("no bits in --rows \"") + p.rows + "\"";
        return false;
    }
    if (p.code == GEN_MANCHESTER || p.code == GEN_FSK_MANCHESTER) {
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r][0] != 0) {
                *err = "manchester row " + std::to_string(r) + " starts with 1; rows start with the implied 0 bit";
                return false;
            }
        }
    }
    return true;
}
