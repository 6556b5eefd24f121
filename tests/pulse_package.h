// Pulse packages built from (pulse, gap) width pairs, and read back.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pulse_data.h"

using pairs = std::vector<std::pair<int, int>>;

// Pairs are stored unscaled, as sample counts at sample_rate: {{50, 100}, {25, 75}} gives pulse[0]
// = 50, gap[1] = 75 and pulse_count 2. The list must fit the pulse and gap arrays.
inline std::unique_ptr<pulse_data> make_package(uint32_t sample_rate, const pairs &widths, uint64_t stream_pos = 0)
{
    auto data = std::make_unique<pulse_data>();
    pulse_data_clear(data.get());
    data->sample_rate = sample_rate;
    data->stream_pos = stream_pos;
    // pulse_count doubles as the write index, so it has to start at zero.
    for (const auto &[pulse, gap] : widths) {
        data->pulse[data->pulse_count] = pulse;
        data->gap[data->pulse_count] = gap;
        data->pulse_count += 1;
    }
    return data;
}

inline pairs package_pairs(const pulse_data &data)
{
    pairs out;
    for (unsigned i = 0; i < data.pulse_count; ++i) {
        out.emplace_back(data.pulse[i], data.gap[i]);
    }
    return out;
}
