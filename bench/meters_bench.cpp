// Whole-program throughput on utility meter recordings, at the rates meter
// receivers run at: wireless M-Bus at 1.2 MS/s (modes C and T share it) and
// ERT at 2359296 S/s (72 samples per chip at 32768 chips per second).
//
// Each recording lasts 30 seconds: the first half carries one kind of
// message every 0.5 seconds, the second half another kind, at -10 dBFS over
// -28 dBFS noise. The program decodes it with the default decoder set as a
// child process, JSON records into a file; the counters give the throughput,
// the multiple of real time, the records written (60 for M-Bus, 90 for ERT:
// an IDM message is reported by both interval decoders) and the program's
// peak resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using bench::scratch_dir;

struct half {
    const char *line_code;
    const char *options; // line code timings and signal
    const char *row;
};

struct meter_recording {
    const char *name; // the file name states frequency and rate
    uint32_t rate;
    half first;
    half second;
};

// A water meter's telegram (53 bytes, 4 CRC blocks) in mode C format A and
// in mode T; an SCM message and an IDM message.
const meter_recording MBUS = {
        "mbus_868.95M_1200k.cu8", 1200000,
        {"fsk_pcm", "--short 10 --deviation 45k --offset 20k",
                "{552}55555555543d54cd34442d2c785634121b16fe947a110000000413358201004413102700202a00840813204e0000025a"
                "e100426cff2c81c2046d2d0d1d3202fd1b44001118"},
        {"fsk_pcm", "--short 10 --deviation 45k --offset 20k",
                "{780}55555555543d2dc71c3b13b44ec65a2dc34e36335aa7295c4e634d59659659659c34b2d9b0e58d59671c34b3563935963"
                "963a6596b1c5ac34b39673259659658e666c8d59670e6b4a693b4b0dd0e59c6b13b15b13712ce58ea7136371c59634d36c"},
};

const meter_recording ERT = {
        "ert_912.6M_2359.296k.cu8", 2359296,
        {"manchester", "--short 30.517578125", "{96}1f2a647212d68712345653e3"},
        {"manchester", "--short 30.517578125",
                "{728}5516a31c5c3304579abcdef02a41010203040506a1a210203040506000bc614eff82c2c21160dc844d2c18cdc794223d34"
                "a5582ed8cd16e39de4fd8444e3d299a4fe9555b05aeed81c665f45addc70f9dd9f27bffe1234beefa33d"},
};

// Generates both halves and joins them into one recording; returns its path
// and sample count.
const std::pair<std::string, size_t> &get_recording(const meter_recording &r)
{
    static std::map<const meter_recording *, std::pair<std::string, size_t>> cache;
    auto found = cache.find(&r);
    if (found != cache.end())
        return found->second;
    std::string path = scratch_dir() + "/" + r.name;
    std::ofstream joined(path, std::ios::binary);
    int n = 0;
    for (const half *h : {&r.first, &r.second}) {
        std::string part = scratch_dir() + "/part" + std::to_string(n++) + "_" + r.name;
        std::string cmd = std::string("'") + ISMWAVE_GEN_PATH + "' -o '" + part + "' -m " + h->line_code + " " + h->options
                + " --rows '" + h->row + "' --level -10 --noise -28 --seed " + std::to_string(n)
                + " --every 0.5 --duration 15";
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "generating %s failed\n", part.c_str());
            exit(1);
        }
        std::vector<uint8_t> data = bench::read_file(part);
        joined.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        std::filesystem::remove(part);
    }
    joined.close();
    size_t samples = std::filesystem::file_size(path) / 2;
    return cache.emplace(&r, std::make_pair(path, samples)).first->second;
}

// Runs the program on the file; returns the wall time, adds the peak
// resident memory (kB) and the records written.
double program_pass(const std::string &path, long *peak_kb, long *records)
{
    std::string out_file = scratch_dir() + "/out";
    std::filesystem::remove(out_file); // the output appends
    double t = bench::timed_program_run(
            {ISMWAVE_PATH, "-c", "", "-F", "json:" + out_file, "-M", "time:off", path}, peak_kb);
    std::vector<uint8_t> out = bench::read_file(out_file);
    *records = static_cast<long>(std::count(out.begin(), out.end(), '\n'));
    return t;
}

void meter_file(benchmark::State &state, const meter_recording *r)
{
    const auto &[path, samples] = get_recording(*r);
    double total = 0;
    long peak_kb = 0;
    long records = 0;
    for (auto _ : state) {
        double t = program_pass(path, &peak_kb, &records);
        total += t;
        state.SetIterationTime(t);
    }
    double rate = static_cast<double>(samples) * static_cast<double>(state.iterations()) / total;
    state.counters["program_MSps"] = rate / 1e6;
    state.counters["x_realtime"] = rate / r->rate;
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(meter_file, mbus_1200k, &MBUS)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(meter_file, ert_2359296, &ERT)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
