// Whole-program throughput against the baseband kernels alone, on the same
// generated 60-second cu8 recording with one transmission every 2 seconds.
//
// Each iteration runs the baseband kernels (envelope, low-pass, FM
// discriminator) over the recording held in memory, then the whole program as
// a child process on the file (default decoder set, JSON output to
// /dev/null). The ratio of the two throughputs shows what detection, slicing,
// the decoders and the file reading cost on top of the demodulation itself.
// The peak resident memory is the program's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "baseband.h"
#include "bench_util.h"
#include "r_api.h"

namespace {

struct recording {
    std::string path;
    std::vector<uint8_t> data;
    uint32_t rate;
};

using bench::scratch_dir;

// The same transmission pattern as bench/throughput.sh: a Prologue-style
// PPM thermometer every 2 seconds at -10 dBFS over -30 dBFS noise.
const recording &get_recording(uint32_t rate)
{
    static std::map<uint32_t, recording> cache;
    auto found = cache.find(rate);
    if (found != cache.end()) {
        return found->second;
    }
    recording rec;
    rec.rate = rate;
    rec.path = scratch_dir() + "/bench_433.92M_" + std::to_string(rate / 1000) + "k" + ".cu8";
    std::string cmd = std::string("'") + ISMWAVE_GEN_PATH + "' -o '" + rec.path
            + "' -m ppm --pulse 500 --short 1000 --long 2000 --gap 3900 --reset 9000"
              " --rows '{36}5a90d7fd8/{36}5a90d7fd8/{36}5a90d7fd8/{36}5a90d7fd8'"
              " --level -10 --noise -30 --every 2 --duration 60";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "generating %s failed\n", rec.path.c_str());
        exit(1);
    }
    rec.data = bench::read_file(rec.path);
    return cache.emplace(rate, std::move(rec)).first->second;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three kernels the sample loop runs on every block, in default-sized blocks.
double baseband_pass(const recording &rec)
{
    static std::vector<uint16_t> env(DEFAULT_BUF_LENGTH / 2);
    static std::vector<int16_t> lp(DEFAULT_BUF_LENGTH / 2);
    static std::vector<int16_t> fm(DEFAULT_BUF_LENGTH / 2);
    baseband_init();
    lowpass_filter_state lp_state{};
    fm_discriminator_state fm_state{};
    auto start = std::chrono::steady_clock::now();
    for (size_t off = 0; off < rec.data.size(); off += DEFAULT_BUF_LENGTH) {
        size_t bytes = std::min<size_t>(DEFAULT_BUF_LENGTH, rec.data.size() - off);
        size_t n = bytes / 2;
        std::span<const uint8_t> iq(rec.data.data() + off, bytes);
        envelope_detect(iq, std::span<uint16_t>(env.data(), n));
        baseband_low_pass_filter(std::span<const uint16_t>(env.data(), n), std::span<int16_t>(lp.data(), n), &lp_state);
        baseband_demod_FM(iq, std::span<int16_t>(fm.data(), n), rec.rate, 0.1f, &fm_state);
        benchmark::DoNotOptimize(lp.data());
        benchmark::DoNotOptimize(fm.data());
    }
    return seconds_since(start);
}

// Runs the program on the file; returns the wall time and raises the peak
// resident memory (kB).
double program_pass(const recording &rec, const std::vector<std::string> &extra, long *peak_kb)
{
    std::vector<std::string> args = {ISMWAVE_PATH, "-c", "", "-F", "json", "-M", "time:off"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(rec.path);
    return bench::timed_program_run(std::move(args), peak_kb);
}

void whole_file(benchmark::State &state, uint32_t rate, std::vector<std::string> extra)
{
    const recording &rec = get_recording(rate);
    double samples = static_cast<double>(rec.data.size() / 2);
    double baseband_total = 0;
    double program_total = 0;
    long peak_kb = 0;
    for (auto _ : state) {
        baseband_total += baseband_pass(rec);
        double t = program_pass(rec, extra, &peak_kb);
        program_total += t;
        state.SetIterationTime(t);
    }
    double iterations = static_cast<double>(state.iterations());
    double program_rate = samples * iterations / program_total;
    double baseband_rate = samples * iterations / baseband_total;
    state.counters["program_MSps"] = program_rate / 1e6;
    state.counters["baseband_MSps"] = baseband_rate / 1e6;
    state.counters["ratio"] = program_rate / baseband_rate;
    state.counters["x_realtime"] = program_rate / rate;
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(whole_file, default_250k, 250000, {})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(whole_file, default_1M, 1000000, {})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// The same without the FSK decoders of the default set: the FM discriminator
// and the FSK detectors are then left out, so the difference to default_1M
// is the cost of the FM path.
BENCHMARK_CAPTURE(whole_file, ook_only_1M, 1000000, {"-R", "-78", "-R", "-142"})
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
