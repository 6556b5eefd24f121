// Nexus, FreeTec NC-7345, NX-3980, Solight TE82S and TFA 30.3209
// thermometers and thermo-hygrometers.
//
// The sensor repeats one 36-bit message many times per transmission, pulse
// position coded (a 1 ms gap for 0, a 2 ms gap for 1):
//
//     IIIIIIII BxCCTTTT TTTTTTTT 1111HHHH HHHH
//
// I house code, chosen anew when the batteries are changed; B battery good;
// x unknown; C channel - 1; T temperature in 0.1 C, signed 12 bit; 1111 fixed;
// H humidity in %, 0 on sensors that have no humidity element.
// There is no checksum. The layout matches the Rubicson message up to the
// last byte, where the Rubicson carries a CRC: a message whose Rubicson CRC
// holds belongs to that decoder and is left alone here.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/rubicson.h"

namespace {

int nexus_callback(r_decoder *decoder, bitbuffer *bits)
{
    int r = bitbuffer_find_repeated_row(bits, 3, 36);
    if (r < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[r] > 37)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = bits->row_data[r];

    if (b[3] < 0xf0)
        return DECODE_ABORT_EARLY;
    // an all-ones row is a stray pulse train, not a sensor message
    if (b[0] == 0xff && (b[2] & b[3]) == 0xff)
        return DECODE_ABORT_EARLY;
    if (rubicson_crc_check(b))
        return DECODE_ABORT_EARLY;

    int id = b[0];
    int battery_ok = b[1] >> 7;
    int channel = ((b[1] >> 4) & 0x03) + 1;
    // shift the 12-bit field to the top of 16 bits so the sign extends
    int temp_raw = (int16_t)(((b[1] & 0x0f) << 12) | (b[2] << 4)) >> 4;
    int humidity = ((b[3] & 0x0f) << 4) | (b[4] >> 4);

    data_record *data = data_make(
            "model",         "",            VT_STRING, humidity ? "Nexus-TH" : "Nexus-T",
            "id",            "House Code",  VT_INT,    id,
            "channel",       "Channel",     VT_INT,    channel,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "temperature_C", "Temperature", VT_FORMAT, "%.02f C", VT_DOUBLE, temp_raw * 0.1,
            "humidity",      "Humidity",    VT_COND,   humidity != 0, VT_FORMAT, "%u %%", VT_INT, humidity,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *nexus_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        nullptr,
};

} // namespace

extern const r_decoder nexus = {
        .name = "Nexus, FreeTec NC-7345, NX-3980, Solight TE82S, TFA 30.3209 temperature/humidity sensor",
        .modulation = OOK_PPM,
        .short_us = 1000,
        .long_us = 2000,
        .reset_us = 5000,
        .gap_us = 3000,
        .decode_cb = &nexus_callback,
        .fields = nexus_output_fields,
};
