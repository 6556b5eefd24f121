// Kedsum and Pearl NC-7415 thermo-hygrometers.
//
// Pulse position coded (a 2 ms gap for 0, a 4 ms gap for 1), rows of 42
// bits repeated several times: 40 message bits and two closing bits.
// Multi-nibble values are sent least significant nibble first:
//
//     IIIIIIII BBCCtttt TTTTUUUU hhhhHHHH FFFFKKKK xx
//
// I id, chosen anew when the batteries are changed; B battery state;
// C channel - 1; t T U temperature in 0.1 F plus 90 F, 12 bits, lowest
// nibble first (t, then T, then U the top nibble); h H humidity in %, low
// nibble first; F flags; K CRC-4 of the first four bytes (polynomial
// x^4 + x + 1, init 0) with F XORed into it.
//
// The meaning of the battery bits is not known for sure, so they are not
// reported.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned KEDSUM_BITS = 42;

// A 4-bit CRC passes one noise row in 16, so the message must arrive twice.
constexpr unsigned KEDSUM_REPEATS = 2;

int kedsum_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != KEDSUM_BITS)
            continue;
        if (bitbuffer_count_repeats(bits, r, 0) < KEDSUM_REPEATS) {
            if (result == DECODE_ABORT_LENGTH)
                result = DECODE_ABORT_EARLY;
            continue;
        }
        const uint8_t *b = bits->row_data[r];
        if ((crc4(b, 4, 0x3, 0) ^ (b[4] >> 4)) != (b[4] & 0x0f)) {
            result = DECODE_FAIL_MIC;
            continue;
        }

        int id = b[0];
        int channel_bits = (b[1] >> 4) & 0x03;
        int temp_raw = ((b[2] & 0x0f) << 8) | (b[2] & 0xf0) | (b[1] & 0x0f);
        int humidity = ((b[3] & 0x0f) << 4) | (b[3] >> 4);
        if (channel_bits == 3 || humidity > 100) {
            decoder_logf(decoder, 1, __func__, "channel bits %d or humidity %d out of range", channel_bits, humidity);
            result = DECODE_FAIL_SANITY;
            continue;
        }

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Kedsum-TH",
                "id",            "ID",          VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel_bits + 1,
                "temperature_F", "Temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, (temp_raw - 900) * 0.1,
                "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

constexpr const char *kedsum_output_fields[] = {
        "model",
        "id",
        "channel",
        "temperature_F",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder kedsum = {
        .name = "Kedsum Temperature & Humidity Sensor, Pearl NC-7415",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 9400,
        .gap_us = 4400,
        .decode_cb = &kedsum_callback,
        .fields = kedsum_output_fields,
};
