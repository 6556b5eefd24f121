// Prologue, FreeTec NC-7104 and NC-7159-675 thermometers and
// thermo-hygrometers.
//
// The sensor repeats one 36-bit message several times per transmission,
// pulse position coded (a 2 ms gap for 0, a 4 ms gap for 1):
//
//     SSSSIIII IIIIBKCC TTTTTTTT TTTTHHHH HHHH
//
// S sensor type, 5 or 9; I id, chosen anew when the batteries are changed;
// B battery good; K button pressed; C channel - 1; T temperature in 0.1 C,
// signed 12 bit; H humidity in %, 0xcc on sensors without a humidity element.
// There is no checksum, so this decoder runs as a fall-back after every
// decoder that can check its message.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

int prologue_callback(r_decoder *decoder, bitbuffer *bits)
{
    // Look-alike devices open their package with a burst of a few bits.
    if (bits->bits_per_row[0] >= 1 && bits->bits_per_row[0] <= 8)
        return DECODE_ABORT_EARLY;

    int r = bitbuffer_find_repeated_row(bits, 4, 36);
    if (r < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[r] > 37)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = bits->row_data[r];

    int subtype = b[0] >> 4;
    if (subtype != 5 && subtype != 9)
        return DECODE_FAIL_SANITY;

    int id = ((b[0] & 0x0f) << 4) | (b[1] >> 4);
    int battery_ok = (b[1] >> 3) & 1;
    int button = (b[1] >> 2) & 1;
    int channel = (b[1] & 0x03) + 1;
    // shift the 12-bit field to the top of 16 bits so the sign extends
    int temp_raw = (int16_t)((b[2] << 8) | (b[3] & 0xf0)) >> 4;
    int humidity = ((b[3] & 0x0f) << 4) | (b[4] >> 4);

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Prologue-TH",
            "subtype",       "",            VT_INT,    subtype,
            "id",            "",            VT_INT,    id,
            "channel",       "Channel",     VT_INT,    channel,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "temperature_C", "Temperature", VT_FORMAT, "%.02f C", VT_DOUBLE, temp_raw * 0.1,
            "humidity",      "Humidity",    VT_COND,   humidity != 0xcc, VT_FORMAT, "%u %%", VT_INT, humidity,
            "button",        "Button",      VT_INT,    button,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *prologue_output_fields[] = {
        "model",
        "subtype",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "button",
        nullptr,
};

} // namespace

extern const r_decoder prologue = {
        .name = "Prologue, FreeTec NC-7104, NC-7159-675 temperature sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 10000,
        .gap_us = 7000,
        .decode_cb = &prologue_callback,
        .priority = 10,
        .fields = prologue_output_fields,
};
