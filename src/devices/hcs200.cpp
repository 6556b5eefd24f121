// Microchip HCS200 and HCS300 KeeLoq hopping-code encoders, in the OOK and
// the FSK remotes built on them.
//
// A press sends a 12-bit preamble of short pulses, a 10-period header gap
// and a 66-bit code word, pulse width coded (one third of a period high is
// a 1, two thirds a 0). Every field is sent least significant bit first:
//
//     [32 bits] enciphered hopping code
//     [28 bits] serial number
//     [4 bits]  buttons S3 S0 S1 S2
//     [1 bit]   low battery
//     [1 bit]   repeat
//
// The hopping code is reported as it is; nothing is deciphered. There is
// no check beyond the exact lengths and the preamble.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned PREAMBLE_BITS = 12;
constexpr unsigned CODE_BITS = 66;

int hcs200_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows < 2 || bits->bits_per_row[0] != PREAMBLE_BITS || bits->bits_per_row[1] != CODE_BITS)
        return DECODE_ABORT_LENGTH;

    const uint8_t *pre = bits->row_data[0];
    if (pre[0] != 0xff || (pre[1] & 0xf0) != 0xf0) {
        decoder_log(decoder, 2, __func__, "Preamble not found");
        return DECODE_ABORT_EARLY;
    }

    const uint8_t *r = bits->row_data[1];
    bool all_ones = true;
    for (unsigned i = 0; i < 8; ++i)
        all_ones = all_ones && r[i] == 0xff;
    if (all_ones) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0xff");
        return DECODE_FAIL_SANITY;
    }

    uint32_t encrypted = static_cast<uint32_t>(reverse8(r[3])) << 24 | static_cast<uint32_t>(reverse8(r[2])) << 16
            | static_cast<uint32_t>(reverse8(r[1])) << 8 | reverse8(r[0]);
    uint32_t serial = static_cast<uint32_t>(reverse8(r[7] & 0xf0)) << 24 | static_cast<uint32_t>(reverse8(r[6])) << 16
            | static_cast<uint32_t>(reverse8(r[5])) << 8 | reverse8(r[4]);

    // The button bits arrive as S3 S0 S1 S2.
    unsigned k = r[7] & 0x0f;
    int button = static_cast<int>((k & 0x08) | ((k & 0x01) << 2) | (k & 0x02) | ((k & 0x04) >> 2));
    int learn = k == 0x0f;
    int battery_ok = !(r[8] & 0x80);
    int repeat = (r[8] >> 6) & 1;

    char encrypted_str[9];
    char serial_str[9];
    snprintf(encrypted_str, sizeof encrypted_str, "%08X", encrypted);
    snprintf(serial_str, sizeof serial_str, "%07X", serial);

    data_record *data = data_make(
            "model",      "",           VT_STRING, "Microchip-HCS200",
            "id",         "",           VT_STRING, serial_str,
            "battery_ok", "Battery",    VT_INT,    battery_ok,
            "button",     "Button",     VT_INT,    button,
            "learn",      "Learn mode", VT_INT,    learn,
            "repeat",     "Repeat",     VT_INT,    repeat,
            "encrypted",  "",           VT_STRING, encrypted_str,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *hcs200_output_fields[] = {
        "model", "id", "battery_ok", "button", "learn", "repeat", "encrypted", nullptr};

} // namespace

extern const r_decoder hcs200 = {
        .name = "Microchip HCS200/HCS300 KeeLoq Hopping Encoder based remotes",
        .modulation = OOK_PWM,
        .short_us = 370,
        .long_us = 772,
        .reset_us = 9000,
        .gap_us = 1500,
        .tolerance_us = 152,
        .decode_cb = &hcs200_callback,
        .fields = hcs200_output_fields,
};

extern const r_decoder hcs200_fsk = {
        .name = "Microchip HCS200/HCS300 KeeLoq Hopping Encoder based remotes (FSK)",
        .modulation = FSK_PWM,
        .short_us = 370,
        .long_us = 772,
        .reset_us = 9000,
        .gap_us = 1500,
        .tolerance_us = 152,
        .decode_cb = &hcs200_callback,
        .fields = hcs200_output_fields,
};
