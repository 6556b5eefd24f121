// Per-block sample processing: level and noise tracking, demodulation, pulse
// detection and dispatch, sample dumps, and the time rules at the end of a block.
#pragma once

#include <cstdint>
#include <ctime>

#include "r_api.h"

struct sdr_event;

void sdr_callback(unsigned char *iq_buf, uint32_t len, r_config *cfg);
// The receiver's event callback: reports applied setting changes as an event
// record, then processes the samples. Asks the receiver to stop once a stop
// was requested.
void sdr_handler(sdr_event *ev, void *ctx);
// The rules that run at the end of every block, at wall-clock second `now`:
// hop schedule, run-time limit, statistics interval, and the pending hop.
void apply_time_rules(r_config *cfg, time_t now);
