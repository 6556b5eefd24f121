// Rubicson, TFA 30.3197 and InFactory PT-310 outdoor thermometers.
//
// The sensor repeats one 36-bit message many times per transmission, pulse
// position coded (a 1 ms gap for 0, a 2 ms gap for 1):
//
//     IIIIIIII BxCCTTTT TTTTTTTT 1111KKKK KKKK
//
// I house code, chosen anew when the batteries are changed; B battery good;
// x unknown; C channel - 1; T temperature in 0.1 C, signed 12 bit; 1111 fixed;
// K CRC-8 (polynomial 0x31, init 0x6c) of the bytes IIIIIIII BxCCTTTT
// TTTTTTTT 11110000.
// A stray pulse at the end of a row can add a bit or two, so rows of up to
// 38 bits are accepted.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"
#include "devices/rubicson.h"

// Also used by the look-alike Nexus decoder to leave these messages alone.
bool rubicson_crc_check(const uint8_t *b)
{
    // The check byte is not byte aligned: rebuild the CRC input with the
    // fixed nibble in place and the check byte as a whole fifth byte.
    uint8_t tmp[5];
    tmp[0] = b[0];
    tmp[1] = b[1];
    tmp[2] = b[2];
    tmp[3] = b[3] & 0xf0;
    tmp[4] = (uint8_t)((b[3] << 4) | (b[4] >> 4));
    return crc8(tmp, 5, 0x31, 0x6c) == 0;
}

namespace {

int rubicson_callback(r_decoder *decoder, bitbuffer *bits)
{
    int r = bitbuffer_find_repeated_row(bits, 3, 36);
    if (r < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[r] > 38)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = bits->row_data[r];

    if ((b[3] & 0xf0) != 0xf0)
        return DECODE_ABORT_EARLY;
    if (!rubicson_crc_check(b))
        return DECODE_FAIL_MIC;

    int id = b[0];
    int battery_ok = b[1] >> 7;
    int channel = ((b[1] >> 4) & 0x03) + 1;
    // shift the 12-bit field to the top of 16 bits so the sign extends
    int temp_raw = (int16_t)(((b[1] & 0x0f) << 12) | (b[2] << 4)) >> 4;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Rubicson-Temperature",
            "id",            "House Code",  VT_INT,    id,
            "channel",       "Channel",     VT_INT,    channel,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_raw * 0.1,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *rubicson_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder rubicson = {
        .name = "Rubicson, TFA 30.3197 or InFactory PT-310 Temperature Sensor",
        .modulation = OOK_PPM,
        .short_us = 1000,
        .long_us = 2000,
        .reset_us = 4800,
        .gap_us = 3000,
        .decode_cb = &rubicson_callback,
        .fields = rubicson_output_fields,
};
