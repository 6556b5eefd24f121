// Per-sample cost of the baseband kernels on a default block of 131072
// complex samples. The input is a noisy OOK burst pattern so that branches
// in the magnitude and phase estimates see a realistic mix.
#include "baseband.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "logger.h"

namespace {

// Every benchmark times one kernel over the same synthetic block, which is built on first use and
// then shared. Setup stays outside the timed loops, and throughput is counted in complex samples,
// so the cu8 and cs16 figures compare directly. The amplitude runs write to buffers of their own,
// which leaves the shared envelope intact as input for the low-pass run. The low-pass and FM runs
// overwrite one common output buffer that none of them reads back.
constexpr size_t BLOCK = 131072;

void quiet_log(log_level, const char *, const char *, void *) {}

struct test_block {
    std::vector<uint8_t> cu8;
    std::vector<int16_t> cs16;
    std::vector<uint16_t> envelope;
    std::vector<int16_t> out;

    test_block() : cu8(2 * BLOCK), cs16(2 * BLOCK), envelope(BLOCK), out(BLOCK)
    {
        baseband_init();
        r_logger_set_log_handler(quiet_log, nullptr);
        // The fixed seed gives the same noise on each run, so timings of different builds compare
        // on equal input.
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (size_t n = 0; n < BLOCK; ++n) {
            // 1 ms on / 1 ms off at 250 kHz, a carrier 20 kHz above centre
            double a = (n / 250) % 2 ? 0.5 : 0.0;
            double phi = 2.0 * M_PI * 20000.0 * n / 250000.0;
            double i = a * std::cos(phi) + noise(rng);
            double q = a * std::sin(phi) + noise(rng);
            // Maps -1..1 around a midpoint of 128: 0.5 gives 191.5, rounded to 192. The clamp must
            // come before the cast, as noise could otherwise wrap a peak round to the opposite
            // end.
            cu8[2 * n] = static_cast<uint8_t>(std::clamp(std::lround(128 + 127 * i), 0L, 255L));
            cu8[2 * n + 1] = static_cast<uint8_t>(std::clamp(std::lround(128 + 127 * q), 0L, 255L));
            cs16[2 * n] = static_cast<int16_t>(std::clamp(std::lround(32767 * i), -32768L, 32767L));
            cs16[2 * n + 1] = static_cast<int16_t>(std::clamp(std::lround(32767 * q), -32768L, 32767L));
        }
        envelope_detect(cu8, envelope);
    }
};

test_block &block()
{
    // Built by the first benchmark that asks, before its timed loop starts.
    static test_block b;
    return b;
}

// The kernel is a template argument, so its address is fixed at compile time and no run-time
// pointer is chosen inside the loop.
template <float (*Fn)(std::span<const uint8_t>, std::span<uint16_t>)>
void bm_amplitude_cu8(benchmark::State &st)
{
    auto &b = block();
    std::vector<uint16_t> out(BLOCK);
    for (auto _ : st) {
        benchmark::DoNotOptimize(Fn(b.cu8, out));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * BLOCK);
}

template <float (*Fn)(std::span<const int16_t>, std::span<uint16_t>)>
void bm_amplitude_cs16(benchmark::State &st)
{
    auto &b = block();
    std::vector<uint16_t> out(BLOCK);
    for (auto _ : st) {
        benchmark::DoNotOptimize(Fn(b.cs16, out));
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * BLOCK);
}

void bm_low_pass(benchmark::State &st)
{
    auto &b = block();
    // Kept across iterations, so passes run on like a continuous stream. Samples 0 to 249 and
    // 131000 to 131071 are both carrier-off, so the wrap joins noise to noise.
    lowpass_filter_state state{};
    for (auto _ : st) {
        baseband_low_pass_filter(b.envelope, b.out, &state);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * BLOCK);
}

void bm_demod_fm_cu8(benchmark::State &st)
{
    auto &b = block();
    fm_discriminator_state state{};
    for (auto _ : st) {
        baseband_demod_FM(b.cu8, b.out, 250000, 0.1f, &state);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * BLOCK);
}

void bm_demod_fm_cs16(benchmark::State &st)
{
    auto &b = block();
    fm_discriminator_state state{};
    for (auto _ : st) {
        baseband_demod_FM_cs16(b.cs16, b.out, 250000, 0.1f, &state);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * BLOCK);
}

} // namespace

BENCHMARK(bm_amplitude_cu8<envelope_detect>)->Name("envelope_detect");
BENCHMARK(bm_amplitude_cu8<envelope_detect_nolut>)->Name("envelope_detect_nolut");
BENCHMARK(bm_amplitude_cu8<magnitude_est_cu8>)->Name("magnitude_est_cu8");
BENCHMARK(bm_amplitude_cu8<magnitude_true_cu8>)->Name("magnitude_true_cu8");
BENCHMARK(bm_amplitude_cs16<magnitude_est_cs16>)->Name("magnitude_est_cs16");
BENCHMARK(bm_amplitude_cs16<magnitude_true_cs16>)->Name("magnitude_true_cs16");
BENCHMARK(bm_low_pass)->Name("baseband_low_pass_filter");
BENCHMARK(bm_demod_fm_cu8)->Name("baseband_demod_FM");
BENCHMARK(bm_demod_fm_cs16)->Name("baseband_demod_FM_cs16");
