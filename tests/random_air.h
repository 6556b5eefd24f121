// Every default decoder over random air (tools/gen_air.h) at 250 kS/s: the
// whole receive path of live reception, block by block, from the envelope and
// FM discriminator through both pulse detectors and the slicers to the
// decoders. Whatever records come out are false ones; the test suite runs a
// few minutes of it, the benchmarks an hour.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tools/gen_air.h"
#include "data.h"
#include "devices/secplus_v1.h"
#include "logger.h"
#include "pulse_detect.h"
#include "r_api.h"
#include "sample_loop.h"

struct random_air_record {
    unsigned protocol;
    std::string decoder;
    std::string record; // as a JSON line
};

struct random_air_result {
    uint64_t samples;
    uint64_t packages;   // packages sent
    uint32_t ook_frames; // packages the detectors found
    uint32_t fsk_frames;
    unsigned decoders;
    std::vector<random_air_record> records;
};

namespace random_air_detail {
inline std::vector<random_air_record> *records;

inline void keep_record(r_decoder *decoder, data_record *data)
{
    char buf[4096];
    data_print_jsons(data, buf, sizeof buf);
    records->push_back({decoder->protocol_number, decoder->name, buf});
    data_free(data);
}

inline void drop_log(r_decoder *, int, data_record *data)
{
    data_free(data);
}

inline void quiet(log_level, const char *, const char *, void *) {}

// The air runs a hundred times faster than real time. Security+ 1.0 pairs
// its halves by the wall clock, which would then join packages a minute of
// air apart; it reads the air's own time instead, advanced per block as a
// receiver's blocks advance the wall clock.
inline timeval air_now;
inline void air_clock(timeval *now)
{
    *now = air_now;
}
} // namespace random_air_detail

constexpr uint32_t RANDOM_AIR_RATE = 250000;
constexpr double RANDOM_AIR_NOISE_DB = -30.0;

inline void random_air_run(double seconds, uint64_t seed, random_air_result *result)
{
    using namespace random_air_detail;
    *result = random_air_result{};
    r_logger_set_log_handler(quiet, nullptr);
    r_config *cfg = r_create_cfg();
    cfg->samp_rate = RANDOM_AIR_RATE;
    cfg->frequencies = 1;
    cfg->freq_list[0] = DEFAULT_FREQUENCY;
    cfg->center_frequency = DEFAULT_FREQUENCY;
    cfg->report_time = REPORT_TIME_OFF;
    demod_state *demod = cfg->demod;
    demod->sample_size = 2;
    pulse_detect_set_levels(demod->pulse_detector, demod->magnitude_estimator, demod->level_limit, demod->min_level,
            demod->min_snr, demod->detector_verbosity);

    register_all_protocols(cfg, 0);
    std::vector<gen_air_timing> timings;
    ptr_list *decoders = &demod->active_decoders;
    for (unsigned i = 0; i < decoders->count; ++i) {
        auto *decoder = static_cast<r_decoder *>(decoders->items[i]);
        decoder->data_cb = keep_record;
        decoder->log_cb = drop_log;
        demod->fm_demod_enabled |= decoder->modulation >= FSK_DEMOD_MIN_VAL;
        gen_air_timing t;
        if (gen_air_timing_for(*decoder, &t)) {
            timings.push_back(t);
        }
    }
    result->decoders = decoders->count;
    records = &result->records;

    gen_air air;
    gen_air_init(&air, std::move(timings), RANDOM_AIR_RATE, RANDOM_AIR_NOISE_DB, seed);
    std::vector<uint8_t> block(DEFAULT_BUF_LENGTH);
    auto const total = static_cast<uint64_t>(seconds * RANDOM_AIR_RATE);
    secplus_v1_set_clock(air_clock);
    while (air.samples < total) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(total - air.samples, block.size() / 2));
        gen_air_fill(&air, std::span<uint8_t>(block.data(), 2 * n));
        uint64_t const usecs = air.samples * 1000000 / RANDOM_AIR_RATE;
        air_now = {static_cast<time_t>(usecs / 1000000), static_cast<suseconds_t>(usecs % 1000000)};
        sdr_callback(block.data(), static_cast<uint32_t>(2 * n), cfg);
    }
    // a block of silence ends what the detectors still hold
    memset(block.data(), 128, block.size());
    demod->silence_block = 1;
    sdr_callback(block.data(), static_cast<uint32_t>(block.size()), cfg);

    secplus_v1_set_clock(nullptr);
    records = nullptr;
    result->samples = air.samples;
    result->packages = air.packages;
    result->ook_frames = cfg->ook_frames;
    result->fsk_frames = cfg->fsk_frames;
    r_free_cfg(cfg);
    free(cfg);
    r_logger_set_log_handler(nullptr, nullptr);
}
