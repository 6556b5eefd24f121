// Per-block sample processing: level and noise tracking, demodulation, pulse
// detection and dispatch, sample dumps, and the time rules at the end of a block.
#pragma once

#include <cstdint>

#include "r_api.h"

void sdr_callback(unsigned char *iq_buf, uint32_t len, r_config *cfg);
