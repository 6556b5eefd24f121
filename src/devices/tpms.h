// The burst scan shared by the FSK tyre pressure sensor decoders.
//
// A tyre sensor sends its message right after a fixed bit pattern, often
// several times within one package, and the FSK slicer gives a row of raw
// half-bits with noise before, between and after the bursts. Each decoder
// therefore looks for its preamble, hands the bits after every match to its
// message decoder (which Manchester-decodes and checks them) and reports how
// many bursts were good.
#pragma once

#include <cstdint>

#include "bitbuffer.h"
#include "decoder.h"

struct tpms_burst_scan {
    const uint8_t *preamble;
    unsigned preamble_bits;
    unsigned needed_bits;    // bits the row must hold from the preamble's start
    unsigned payload_offset; // where the message decoder starts, from the preamble's start
    unsigned next_search;    // where the search resumes after a match, from the match
    bool every_row;          // false: row 0 only
    // Returns 1 for a good burst, else a failure value.
    int (*decode_burst)(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start);
};

// The number of good bursts, or, when there is none, the last message
// decoder's result (0 when no preamble was found with room after it).
int tpms_scan_bursts(r_decoder *decoder, const bitbuffer *bits, const tpms_burst_scan &scan);
