// The pairing check and the record shared by the Maverick ET-73x and XR-30
// decoders.
#pragma once

#include <cstdint>

#include "decoder.h"

// Both generations send flags, two 10-bit probe readings in C offset by 532
// and a 16-bit check word. XORed with the LFSR digest (generator 0x8810,
// `key`) of the three bytes `x` that hold the flags and readings, the check
// word gives the session id, which stays the same while the transmitter is
// paired. Logs the check at level 1 under `func`, the line opened by `lead`
// ("pre fa8", "sync d391d391"), then hands on the record; returns 1.
int maverick_pairing_output(r_decoder *decoder, const char *func, const char *model, const char *lead, int flags,
        const char *status, int t1, int t2, const uint8_t *x, uint16_t key, int chk);
