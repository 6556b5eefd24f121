// FSK pulse detection: during the first carrier burst of a package the OOK
// detector feeds every FM discriminator sample here, and the burst is cut
// into runs of the higher frequency (F1, stored as pulses) and of the lower
// frequency (F2, stored as gaps).
#pragma once

#include <cstdint>

#include "pulse_data.h"

enum fsk_run_state : uint32_t {
    FSK_INIT = 0,
    FSK_F1 = 1, // higher frequency, a pulse
    FSK_F2 = 2, // lower frequency, a gap
    FSK_ERROR = 3,
};

struct fsk_detect {
    uint32_t run_length; // samples in the current frequency run
    uint32_t run_state;  // fsk_run_state
    int32_t f1_est;      // running FM value of F1 (classic), see the minmax detector
    int32_t f2_est;      // running FM value of F2 (classic), see the minmax detector
    int16_t var_max;     // decaying maximum of the FM signal (minmax)
    int16_t var_min;     // decaying minimum of the FM signal (minmax)
    int32_t skip_count;  // samples still to ignore at the package start (minmax)
};

// Resets the detector for a new package.
void pulse_detect_fsk_init(fsk_detect *fsk);

// Tracks one frequency estimate per state and switches when the sample lies
// closer to the other estimate; suits a clean signal with a stable deviation.
void pulse_detect_fsk_classic(fsk_detect *fsk, int16_t fm_n, pulse_data *fsk_pulses);

// Slices at the midpoint of a decaying maximum and minimum; adapts quickly to
// any deviation. Here f1_est follows the F2 runs and f2_est the F1 runs.
void pulse_detect_fsk_minmax(fsk_detect *fsk, int16_t fm_n, pulse_data *fsk_pulses);

// Closes the run in progress (used at the end of a classic FSK package).
void pulse_detect_fsk_wrap_up(fsk_detect *fsk, pulse_data *fsk_pulses);
