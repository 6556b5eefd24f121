// One package of alternating pulse and gap widths in samples, with its
// position in the stream and its level and frequency measurements.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data.h"

// Capacity of both width arrays. Writers store at index pulse_count before advancing it, so a full
// record must be closed or shifted before the next write.
constexpr unsigned MAX_PULSES = 1200;

// Nonzero because pulse_detect_package returns 0 for a used-up block.
enum pulse_data_kind {
    PULSE_DATA_OOK = 1,
    PULSE_DATA_FSK = 2,
};

// gap[k] follows pulse[k]. During detection the entry at pulse_count may already hold a pulse
// whose gap is still open; the lags count back from the block's end.
struct pulse_data {
    uint64_t stream_pos;
    uint32_t sample_rate;
    uint32_t depth_bits;
    int32_t start_lag;
    int32_t end_lag;
    uint32_t pulse_count;
    int32_t pulse[MAX_PULSES];
    int32_t gap[MAX_PULSES];
    int32_t low_level;
    int32_t high_level;
    int32_t f1_estimate;
    int32_t f2_estimate;
    float freq1_hz;
    float freq2_hz;
    float centerfreq_hz;
    float range_db;
    float rssi_db;
    float snr_db;
    float noise_db;
};

// Detection clears both records when a package opens, so finish with them before the next call.
void pulse_data_clear(pulse_data *data);
void pulse_data_shift(pulse_data *data);
void pulse_data_print(const pulse_data *data);
void pulse_data_dump_raw(uint8_t *buf, unsigned len, uint64_t buf_offset, const pulse_data *data, uint8_t bits);
void pulse_data_print_vcd_header(FILE *file, uint32_t sample_rate);
void pulse_data_print_vcd(FILE *file, const pulse_data *data, int ch_id);
void pulse_data_print_pulse_header(FILE *file);
void pulse_data_dump(FILE *file, const pulse_data *data);
void pulse_data_load(FILE *file, pulse_data *data, uint32_t sample_rate);
data_record *pulse_data_print_data(const pulse_data *data);
