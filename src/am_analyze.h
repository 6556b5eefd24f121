// Text signal analyzer, a testing aid behind "-a 4": watches the low-passed
// AM envelope with a fixed threshold, collects the pulses of each signal and,
// once the signal has been quiet for a while, clusters pulse lengths and
// distances, decides between pulse-length and pulse-distance coding and
// prints the bits read that way. It works beside the pulse detector and
// shares nothing with it; all output goes to the error stream.
#pragma once

#include <cstdint>
#include <span>

constexpr unsigned AM_MAX_PULSES = 4000;
// A signal ends this many samples after its last pulse.
constexpr uint32_t AM_SIGNAL_QUIET = 50000;

struct am_pulse {
    uint32_t start;
    uint32_t end;    // all ones while the pulse is open
    uint32_t length; // all ones while the pulse is open
};

struct am_analyzer {
    int32_t level_limit; // threshold on envelope values, 0 for the default
    uint32_t sample_pos; // position of the next sample over all blocks
    bool ready;          // a low sample was seen since the last pulse start
    bool in_pulse;
    uint32_t pulses_found; // pulses started in the current signal
    uint32_t last_pulse_start;
    uint32_t pulse_start;
    uint32_t pulse_end;
    uint32_t pulse_length_sum;   // all finished pulses since creation
    uint32_t pulse_length_count; // the number of them
    uint32_t signal_start;       // 0 while there is no signal
    uint32_t pulses_count;       // finished pulses stored
    am_pulse pulses[AM_MAX_PULSES];
    // the receiver's current settings, for reference
    const uint32_t *frequency;
    const uint32_t *samp_rate;
    const int *sample_size;
};

// A zeroed analyzer, or null (after a warning) when memory is short.
am_analyzer *am_analyze_create();
void am_analyze_free(am_analyzer *a);

// Feeds one block of envelope values; `debug` prints every pulse start and end.
void am_analyze(am_analyzer *a, std::span<const int16_t> envelope, bool debug);

// Clusters and prints the stored pulses, then empties the store.
void am_analyze_classify(am_analyzer *a);
