// Maverick ET-732 and ET-733 two-probe barbecue thermometers.
//
// Manchester coded; one row of 104 half-bit pairs starting 55 66 6a, which
// decode to 52 bits:
//
//     PPPPPPPP PPPP FFFF AAAAAAAA AABBBBBB BBBBCCCC CCCCCCCC CCCC
//
// P preamble (0xfa8), F flags (2 default, 7 while pairing), A probe 1 and
// B probe 2 temperature in C offset by 532 (10 bits each), C a check word:
// XORed with the LFSR digest (generator 0x8810, key 0xdd38) of the flags
// and temperatures it gives the session id, which stays the same while the
// transmitter is paired with its receiver.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "decoder.h"
#include "devices/maverick.h"

namespace {

constexpr uint8_t ET73X_PREFIX[] = {0x55, 0x66, 0x6a};

int maverick_et73x_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[0] != 104)
        return DECODE_ABORT_LENGTH;
    const uint8_t *b = bits->row_data[0];
    if (b[0] != ET73X_PREFIX[0] || b[1] != ET73X_PREFIX[1] || b[2] != ET73X_PREFIX[2])
        return DECODE_ABORT_EARLY;

    bitbuffer mc;
    bitbuffer_clear(&mc);
    bitbuffer_manchester_decode(bits, 0, 0, &mc, 104);
    if (mc.bits_per_row[0] < 52)
        return DECODE_FAIL_SANITY;
    const uint8_t *d = mc.row_data[0];

    int pre = (d[0] << 4) | (d[1] >> 4);
    int flags = d[1] & 0x0f;
    int t1 = (d[2] << 2) | (d[3] >> 6);
    int t2 = ((d[3] & 0x3f) << 4) | (d[4] >> 4);
    const char *status = flags == 2 ? "default" : flags == 7 ? "init" : "unknown";

    uint8_t x[3];
    bitbuffer_extract_bytes(&mc, 0, 12, x, 24);
    int chk = ((d[4] & 0x0f) << 12) | (d[5] << 4) | (d[6] >> 4);
    char lead[16];
    snprintf(lead, sizeof lead, "pre %03x", pre);
    return maverick_pairing_output(decoder, __func__, "Maverick-ET73x", lead, flags, status, t1, t2, x, 0xdd38, chk);
}

// A record never carries "mic": the check word is spent on the session id.
constexpr const char *maverick_et73x_output_fields[] = {
        "model",
        "id",
        "status",
        "temperature_1_C",
        "temperature_2_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder maverick_et73x = {
        .name = "Maverick ET-732/733 BBQ Sensor",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 230,
        .long_us = 0,
        .reset_us = 4000,
        .decode_cb = &maverick_et73x_callback,
        .fields = maverick_et73x_output_fields,
};
