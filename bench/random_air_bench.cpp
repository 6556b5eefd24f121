// False records from random air: every default decoder over an hour of
// receiver noise and random pulse packages at 250 kS/s (tests/random_air.h).
// Reports the records per hour, which should be none, and how fast the whole
// receive path runs over such a band; each record found is printed with the
// decoder that made it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "../tests/random_air.h"

namespace {

void random_air_hour(benchmark::State &state)
{
    constexpr double seconds = 3600;
    random_air_result result{};
    double wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        random_air_run(seconds, 1, &result);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
    }
    for (auto const &r : result.records) {
        fprintf(stderr, "record from [%u] %s: %s\n", r.protocol, r.decoder.c_str(), r.record.c_str());
    }
    double const hours = static_cast<double>(result.samples) / RANDOM_AIR_RATE / 3600.0;
    state.counters["records_per_hour"] = static_cast<double>(result.records.size()) / hours;
    state.counters["packages_per_hour"] = static_cast<double>(result.packages) / hours;
    state.counters["found_per_hour"] = (result.ook_frames + result.fsk_frames) / hours;
    state.counters["decoders"] = result.decoders;
    state.counters["x_realtime"] = hours * 3600.0 / wall;
}

} // namespace

BENCHMARK(random_air_hour)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
