// X10 RF lamp and appliance remotes (house code, unit, on/off, dim).
//
// A long start burst and gap end row 0, so the 32-bit message lands in
// row 1, pulse position coded (a short gap 0, a long gap 1):
//
//     b0: HHHH 0U00   b1: ~b0   b2: SuOu u000   b3: ~b2
//
// H house code (A..P in a scrambled order), U unit bit 3; in b2, O is off
// (else on) and the u bits are unit bits 2, 0 and 1 from the left. With S
// set, b2 as a whole is a special command (all off, bright, all lights
// on, dim) for no unit. Each byte is followed by its complement, which
// with the fixed zero bits is the only check.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned FRAME_BITS = 32;

const char *special_command(uint8_t b2)
{
    switch (b2) {
    case 0x80: return "ALL OFF";
    case 0x88: return "BRI";
    case 0x90: return "ALL LTS ON";
    case 0x98: return "DIM";
    default: return "UNKNOWN";
    }
}

int x10_rf_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->num_rows > 1 ? bits->bits_per_row[1] : 0;
    if (len == 0)
        return DECODE_ABORT_LENGTH;
    if (len != FRAME_BITS) {
        decoder_logf(decoder, 1, __func__, "DECODE_ABORT_LENGTH, Received message length=%i", static_cast<int>(len));
        return DECODE_ABORT_LENGTH;
    }

    const uint8_t *b = bits->row_data[1];
    if ((b[0] ^ b[1]) != 0xff || (b[2] ^ b[3]) != 0xff || (b[0] & 0x0b) != 0 || (b[1] & 0x0b) != 0x0b
            || (b[2] & 0x07) != 0 || (b[3] & 0x07) != 0x07) {
        decoder_logf(decoder, 1, __func__, "DECODE_FAIL_SANITY, b0=%02x b1=%02x b2=%02x b3=%02x", b[0], b[1], b[2], b[3]);
        return DECODE_FAIL_SANITY;
    }

    unsigned bit7 = (b[0] >> 7) & 1;
    unsigned bit6 = (b[0] >> 6) & 1;
    unsigned bit5 = (b[0] >> 5) & 1;
    unsigned bit4 = (b[0] >> 4) & 1;
    unsigned house = (bit7 == bit6) << 3 | (!bit6) << 2 | (bit6 ^ bit5) << 1 | bit4;
    char channel[2] = {static_cast<char>('A' + house), '\0'};

    int unit;
    const char *state;
    if (b[2] & 0x80) {
        unit = 0;
        state = special_command(b[2]);
    } else {
        state = (b[2] & 0x20) ? "OFF" : "ON";
        unit = 1 + static_cast<int>(((b[2] >> 4) & 1) | ((b[2] >> 3) & 1) << 1 | ((b[2] >> 6) & 1) << 2
                | ((b[0] >> 2) & 1) << 3);
    }

    decoder_logf_bitbuffer(decoder, 1, __func__, bits, "id=%s%i event_str=%s", channel, unit, state);

    int data_value = static_cast<int>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16
            | static_cast<uint32_t>(b[2]) << 8 | b[3]);
    data_record *data = data_make(
            "model",   "",          VT_STRING, "X10-RF",
            "id",      "",          VT_INT,    unit,
            "channel", "",          VT_STRING, channel,
            "state",   "State",     VT_STRING, state,
            "data",    "Data",      VT_FORMAT, "%08x", VT_INT, data_value,
            "mic",     "Integrity", VT_STRING, "PARITY",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *x10_rf_output_fields[] = {"model", "channel", "id", "state", "data", "mic", nullptr};

} // namespace

extern const r_decoder X10_RF = {
        .name = "X10 RF",
        .modulation = OOK_PPM,
        .short_us = 562,
        .long_us = 1687,
        .reset_us = 6000,
        .gap_us = 2200,
        .decode_cb = &x10_rf_callback,
        .fields = x10_rf_output_fields,
};
