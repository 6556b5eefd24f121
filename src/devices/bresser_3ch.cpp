// Bresser 3-channel thermo-hygrometer (7009994 and its twins).
//
// Pulse width coded (the slicer reads short pulses as 1), 40 bits sent at
// least three times, all bits inverted on air. After inverting:
//
//     IIIIIIII BXCCTTTT TTTTTTTT HHHHHHHH SSSSSSSS
//
// I id, chosen anew at power-up; B battery low; X unknown; C channel (1 to
// 3); T temperature in 0.1 F offset by 90 F; H humidity in %; S the sum of
// the four bytes before it.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

int bresser_3ch_decode(r_decoder *decoder, bitbuffer *bits)
{
    int row = bitbuffer_find_repeated_row(bits, 3, 40);
    if (row < 0 || bits->bits_per_row[row] > 42)
        return DECODE_ABORT_LENGTH;

    uint8_t b[5];
    for (unsigned i = 0; i < 5; ++i)
        b[i] = static_cast<uint8_t>(~bits->row_data[row][i]);

    if (((b[0] + b[1] + b[2] + b[3]) & 0xff) != b[4]) {
        decoder_log(decoder, 1, __func__, "checksum error");
        return DECODE_FAIL_MIC;
    }

    int id = b[0];
    int battery_low = b[1] >> 7;
    int channel = (b[1] >> 4) & 0x03;
    int temp_raw = ((b[1] & 0x0f) << 8) | b[2];
    int humidity = b[3];
    // checked in tenths so that both ends of the range hold exactly
    int temp_tenths = temp_raw - 900;
    if (channel == 0 || humidity > 100 || temp_tenths < -200 || temp_tenths > 1600) {
        decoder_log(decoder, 1, __func__, "data error");
        return DECODE_FAIL_SANITY;
    }

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Bresser-3CH",
            "id",            "Id",          VT_INT,    id,
            "channel",       "Channel",     VT_INT,    channel,
            "battery_ok",    "Battery",     VT_INT,    !battery_low,
            "temperature_F", "Temperature", VT_FORMAT, "%.2f F", VT_DOUBLE, temp_tenths * 0.1,
            "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *bresser_3ch_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_F",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder bresser_3ch = {
        .name = "Bresser Thermo-/Hygro-Sensor 3CH",
        .modulation = OOK_PWM,
        .short_us = 250,
        .long_us = 500,
        .reset_us = 1250,
        .gap_us = 625,
        .sync_us = 750,
        .decode_cb = &bresser_3ch_decode,
        .fields = bresser_3ch_output_fields,
};
