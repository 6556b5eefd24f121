// WT0124 pool thermometer.
//
// Pulse width coded (a 680 us pulse for 1, a 1850 us pulse for 0), one
// 49-bit row per message:
//
//     0101RRRR RRRRTTTT TTTTTTTT UUCCxxxx XXXXXXXX xxxxxxxx x
//
// 0101 fixed; R id, chosen anew at power-on; T temperature in 0.1 C plus
// 244.8 C (0x990), 12 bits; U unknown, perhaps the battery; C channel - 1;
// X the XOR of the four bytes before it; x unknown.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned WT0124_BITS = 49;
constexpr int WT0124_TEMP_BIAS = 0x990;

int wt0124_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != WT0124_BITS)
            continue;
        const uint8_t *b = bits->row_data[r];
        if ((b[0] >> 4) != 0x5) {
            if (result == DECODE_ABORT_LENGTH)
                result = DECODE_ABORT_EARLY;
            continue;
        }
        if (xor_bytes(b, 4) != b[4]) {
            result = DECODE_FAIL_MIC;
            continue;
        }

        int id = ((b[0] & 0x0f) << 4) | (b[1] >> 4);
        int temp_raw = ((b[1] & 0x0f) << 8) | b[2];
        int channel = ((b[3] >> 4) & 0x03) + 1;

        data_record *data = data_make(
                "model",         "",            VT_STRING, "WT0124-Pool",
                "id",            "Random ID",   VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, (temp_raw - WT0124_TEMP_BIAS) * 0.1,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

constexpr const char *wt0124_output_fields[] = {
        "model",
        "id",
        "channel",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

// The catalogue keeps the historical definition name.
extern const r_decoder wt1024 = {
        .name = "WT0124 Pool Thermometer",
        .modulation = OOK_PWM,
        .short_us = 680,
        .long_us = 1850,
        .reset_us = 10000,
        .gap_us = 4000,
        .decode_cb = &wt0124_callback,
        .fields = wt0124_output_fields,
};
