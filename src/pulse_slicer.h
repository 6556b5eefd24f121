// Pulse slicers: turn one package of pulse and gap widths into rows of bits
// by a decoder's line code and timings, and run the decoder on every message
// they assemble. Each returns the number of messages the decoder produced.
#pragma once

#include "bitbuffer.h"
#include "decoder.h"
#include "pulse_data.h"

int pulse_slicer_pcm(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_ppm(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_pwm(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_manchester_zerobit(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_dmc(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_piwm_raw(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_piwm_dc(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_nrzs(const pulse_data *pulses, r_decoder *decoder);
int pulse_slicer_osv1(const pulse_data *pulses, r_decoder *decoder);

// Runs the decode function on `bits`, updates the decoder's statistics and
// logs the buffer as the decoder's verbosity asks. Returns the message count;
// failure codes come back as 0. A result below DECODE_FAIL_SANITY is a broken
// decoder and ends the program with status 1.
int account_event(r_decoder *decoder, bitbuffer *bits, const char *demod_name);

// Decodes a text test code such as "{25}fb2dd58" with one decoder.
int pulse_slicer_string(const char *code, r_decoder *decoder);
