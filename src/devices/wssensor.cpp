// Hyundai WS SENZOR outdoor thermometer.
//
// Pulse position coded: 224 us pulses, a 1 ms gap for 0, a 2 ms gap for 1,
// 4 ms between rows. One 24-bit row, repeated 23 times about every 33 s:
//
//     TTTTTTTT TTTTBSCC IIIIIIII
//
// T temperature in 0.1 C, signed 12 bit; B battery good; S set on the
// first transmission after the batteries go in or the button is pressed;
// C channel - 1 (0 to 2); I id.
//
// There is no check at all, so a message counts only when it arrives three
// times and its channel and temperature make sense.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned WSSENSOR_BITS = 24;
constexpr unsigned WSSENSOR_REPEATS = 3;

// The sensor's working range, with some margin: further out is not a reading.
constexpr int WSSENSOR_TEMP_MIN = -500;
constexpr int WSSENSOR_TEMP_MAX = 700;

int wssensor_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != WSSENSOR_BITS)
            continue;
        if (bitbuffer_count_repeats(bits, r, 0) < WSSENSOR_REPEATS) {
            if (result == DECODE_ABORT_LENGTH)
                result = DECODE_ABORT_EARLY;
            continue;
        }
        const uint8_t *b = bits->row_data[r];

        // shift the 12-bit field to the top of 16 bits so the sign extends
        int temp_raw = static_cast<int16_t>((b[0] << 8) | (b[1] & 0xf0)) >> 4;
        int battery_ok = (b[1] >> 3) & 1;
        int channel = (b[1] & 0x03) + 1;
        int id = b[2];
        if (channel > 3 || temp_raw < WSSENSOR_TEMP_MIN || temp_raw > WSSENSOR_TEMP_MAX) {
            decoder_logf(decoder, 1, __func__, "channel %d or temperature %d out of range", channel, temp_raw);
            result = DECODE_FAIL_SANITY;
            continue;
        }

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Hyundai-WSSenzor",
                "id",            "ID",          VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_raw * 0.1,
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

constexpr const char *wssensor_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        nullptr,
};

} // namespace

extern const r_decoder wssensor = {
        .name = "Hyundai WS SENZOR Remote Temperature Sensor",
        .modulation = OOK_PPM,
        .short_us = 1000,
        .long_us = 2000,
        .reset_us = 6000,
        .gap_us = 3000,
        .decode_cb = &wssensor_callback,
        .fields = wssensor_output_fields,
};
