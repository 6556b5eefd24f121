// Per-sample cost of the OOK pulse detector on a default block of 131072
// samples at 250 kHz: a noisy envelope with three PWM packages, and a block
// of noise only, which is what the detector sees most of the time.
#include "pulse_detect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int BLOCK = 131072;
constexpr uint32_t RATE = 250000;

struct test_block {
    std::vector<int16_t> am;
    std::vector<int16_t> fm;

    explicit test_block(bool with_packages) : am(BLOCK), fm(BLOCK)
    {
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 40.0);
        std::vector<bool> carrier(BLOCK, false);
        if (with_packages) {
            // 64 bits each: 0.5 ms pulse and 1 ms gap for a 0, the reverse
            // for a 1, as a typical sensor sends them.
            for (int start : {10000, 50000, 90000}) {
                int pos = start;
                for (int bit = 0; bit < 64; ++bit) {
                    bool const one = (bit * 7 + start / 1000) % 3 == 0;
                    int const pulse = one ? 250 : 125;
                    int const gap = one ? 125 : 250;
                    std::fill(carrier.begin() + pos, carrier.begin() + pos + pulse, true);
                    pos += pulse + gap;
                }
            }
        }
        // The low-pass of the envelope rounds the edges; a first-order
        // smoothing of the keyed level stands in for it.
        double level = 150.0;
        for (int n = 0; n < BLOCK; ++n) {
            double const target = carrier[n] ? 6000.0 : 150.0;
            level += (target - level) / 8.0;
            am[n] = static_cast<int16_t>(std::lround(std::max(0.0, level + noise(rng) * (carrier[n] ? 4.0 : 1.0))));
            fm[n] = static_cast<int16_t>(std::lround(noise(rng) * 20.0));
        }
    }
};

void run_detector(benchmark::State &state, const test_block &block)
{
    pulse_detect *pd = pulse_detect_create();
    if (!pd) {
        state.SkipWithError("pulse_detect_create failed");
        return;
    }
    pulse_detect_set_levels(pd, 0, 0.0f, -12.1442f, 9.0f, 0);
    auto ook = std::make_unique<pulse_data>();
    auto fsk = std::make_unique<pulse_data>();

    uint64_t block_pos = 0;
    int64_t packages = 0;
    for (auto _ : state) {
        while (pulse_detect_package(pd, block.am.data(), block.fm.data(), BLOCK, RATE, block_pos, ook.get(),
                fsk.get(), 0)
                != 0) {
            benchmark::DoNotOptimize(ook->pulse_count);
            ++packages;
        }
        block_pos += BLOCK;
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    state.counters["packages_per_block"] =
            benchmark::Counter(static_cast<double>(packages) / static_cast<double>(state.iterations()));
    pulse_detect_free(pd);
}

void BM_pulse_detect_ook_packages(benchmark::State &state)
{
    test_block const block(true);
    run_detector(state, block);
}
BENCHMARK(BM_pulse_detect_ook_packages);

void BM_pulse_detect_noise_only(benchmark::State &state)
{
    test_block const block(false);
    run_detector(state, block);
}
BENCHMARK(BM_pulse_detect_noise_only);

} // namespace
