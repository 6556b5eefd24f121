// Maverick XR-30 wireless barbecue thermometer, FSK at about 2.8 kbit/s.
//
// One row of 104 bits: the preamble aa aa aa (its first bit may be lost to
// the slicer), the sync d3 91 d3 91, then
//
//     FFFFAAAA AAAAAABB BBBBBBBB CCCCCCCC CCCCCCCC
//
// F flags (0 default, 5 while pairing), A probe 1 and B probe 2 temperature
// in C offset by 532 (10 bits each), C a check word: XORed with the LFSR
// digest (generator 0x8810, key 0x0d42) of the three data bytes it gives
// the session id of the pairing.
#include <cstdint>

#include "bitbuffer.h"
#include "decoder.h"
#include "devices/maverick.h"

namespace {

constexpr uint8_t XR30_HEADER[] = {0xaa, 0xaa, 0xaa, 0xd3, 0x91, 0xd3, 0x91};

int maverick_xr30_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[0] != 104)
        return DECODE_ABORT_LENGTH;

    unsigned start;
    if (bits->row_data[0][0] == 0x55)
        start = 7;
    else if (bits->row_data[0][0] == 0xaa)
        start = 8;
    else
        return DECODE_ABORT_EARLY;

    uint8_t x[12];
    bitbuffer_extract_bytes(bits, 0, start, x, 96);
    for (unsigned i = 0; i < sizeof XR30_HEADER; ++i) {
        if (x[i] != XR30_HEADER[i])
            return DECODE_ABORT_EARLY;
    }

    int flags = x[7] >> 4;
    const char *status = flags == 0 ? "default" : flags == 5 ? "init" : "unknown";
    int t1 = ((x[7] & 0x0f) << 6) | (x[8] >> 2);
    int t2 = ((x[8] & 0x03) << 8) | x[9];
    int chk = (x[10] << 8) | x[11];
    return maverick_pairing_output(decoder, __func__, "Maverick-XR30", "sync d391d391", flags, status, t1, t2, &x[7], 0x0d42, chk);
}

// A record never carries "mic": the check word is spent on the session id.
constexpr const char *maverick_xr30_output_fields[] = {
        "model",
        "id",
        "status",
        "temperature_1_C",
        "temperature_2_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder maverick_xr30 = {
        .name = "Maverick XR-30 BBQ Sensor",
        .modulation = FSK_PCM,
        .short_us = 360,
        .long_us = 360,
        .reset_us = 4096,
        .decode_cb = &maverick_xr30_callback,
        .fields = maverick_xr30_output_fields,
};
