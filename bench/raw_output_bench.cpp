// Per-block cost on the processing thread of what raw sample keeping adds:
// the grabber's ring push and publishing a block to the rtl_tcp relay (its
// copy into the relay's buffer under the lock, 8-bit and 16-bit input), with
// no client connected. Default blocks of 262144 bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "logger.h"
#include "output_rtltcp.h"
#include "samp_grab.h"

namespace {
constexpr size_t BLOCK_BYTES = 262144;

void quiet_log(log_level, const char *, const char *, void *) {}

void BM_samp_grab_push(benchmark::State &state)
{
    std::vector<uint8_t> block(BLOCK_BYTES, 128);
    samp_grab *grab = samp_grab_create(3145728);
    for (auto _ : state) {
        samp_grab_push(grab, block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCK_BYTES));
    samp_grab_free(grab);
}
BENCHMARK(BM_samp_grab_push);

void BM_relay_publish(benchmark::State &state)
{
    r_logger_set_log_handler(quiet_log, nullptr);
    int sample_size = static_cast<int>(state.range(0));
    std::vector<uint8_t> block(BLOCK_BYTES, 128);
    raw_output *relay = raw_output_rtltcp_create("127.0.0.1", "0", nullptr);
    for (auto _ : state) {
        raw_output_frame(relay, block.data(), static_cast<uint32_t>(block.size()), sample_size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BLOCK_BYTES));
    raw_output_free(relay);
    r_logger_set_log_handler(nullptr, nullptr);
}
BENCHMARK(BM_relay_publish)->Arg(2)->Arg(4);
} // namespace
