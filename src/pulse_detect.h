// Pulse detection: cuts the filtered AM signal into packages of pulses
// (carrier) and gaps (silence) in samples. The threshold sits halfway between
// a running noise-floor estimate and a running signal estimate, with
// hysteresis; a package ends on a long silence. When the first carrier burst
// of a package carried enough frequency changes, the package is handed over
// as FSK instead (see pulse_detect_fsk.h).
#pragma once

#include <cstdint>

#include "pulse_data.h"
#include "pulse_detect_fsk.h"

enum ook_detect_state : int32_t {
    OOK_IDLE = 0,
    OOK_PULSE = 1,
    OOK_GAP_START = 2,
    OOK_GAP = 3,
};

struct pulse_detect {
    int32_t magnitude_estimator; // 1: magnitude signal (20 log10), 0: squared envelope (10 log10)
    int32_t level_limit;         // fixed threshold in signal units, 0 for adaptive
    int32_t min_high;            // floor of the high-level estimate
    int32_t snr_ratio;           // high estimate follows this multiple of the low estimate while idle
    int32_t detect_state;        // ook_detect_state
    int32_t run_length;          // samples in the current pulse or gap
    int32_t longest_pulse;       // longest pulse accepted in the current package
    int32_t sample_index;        // position in the current block, 0 between blocks
    int32_t idle_count;          // idle samples seen while the estimates settle (stops after 1024)
    int32_t low_estimate;        // noise floor in signal units
    int32_t high_estimate;       // signal strength in signal units; follows the signal up to 16383, starts each call at least at min_high
    uint32_t verbosity;          // debug output level
    fsk_detect fsk;
};

// Returns a zeroed detector with the creation levels, or nullptr when memory
// runs out (after the low-memory warning).
pulse_detect *pulse_detect_create();
void pulse_detect_free(pulse_detect *pd);

// Converts the configured levels in dB (fixed level, minimum level, minimum
// SNR) to signal units for the given signal scale.
void pulse_detect_set_levels(pulse_detect *pd, int magnitude_estimator, float level_limit, float min_level,
        float min_snr, int verbosity);

// Examines the block from `sample_index` on. Returns PULSE_DATA_OOK when an
// OOK package is complete in `pulses`, PULSE_DATA_FSK when an FSK package is
// complete in `fsk_pulses`, 0 when the block is used up. Call again until it
// returns 0, handling each package in between: the next package reuses the
// records. `fsk_mode` 0 selects the classic FSK detector, any other value the
// minmax detector.
int pulse_detect_package(pulse_detect *pd, const int16_t *am, const int16_t *fm, int len, uint32_t samp_rate,
        uint64_t block_pos, pulse_data *pulses, pulse_data *fsk_pulses, int fsk_mode);
