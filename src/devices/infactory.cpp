// inFactory, nor-tec and FreeTec NC-3982-913 thermo-hygrometers.
//
// Pulse position coded (a 2 ms gap for 0, a 4 ms gap for 1, rows apart by
// a longer sync gap), six repeats of one 40-bit row every minute:
//
//     IIIIIIII KKKKUBxx TTTTTTTT TTTTHHHH HHHHxxCC
//
// I id, chosen anew when the batteries are changed; K CRC-4; U unknown (set
// now and then at power-on); B battery low; T temperature in 0.1 F plus 90 F,
// 12 bits; H humidity, two BCD digits ("a0" for 100 %); C channel 1 to 3.
//
// K is the remainder of the other 36 bits, divided by x^4 + x + 1, with the
// low nibble of the last byte moved into K's place: the sensor computes it
// over I, xxCC, UBxx, T and H in that order and leaves the last nibble of
// the humidity out of the shifting, XORing it into the result instead.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned INFACTORY_BITS = 40;

// A 4-bit CRC passes one noise row in 16, so the message must arrive twice.
constexpr unsigned INFACTORY_REPEATS = 2;

bool infactory_crc_ok(const uint8_t *b)
{
    uint8_t msg[4] = {b[0], static_cast<uint8_t>((b[4] & 0x0f) << 4 | (b[1] & 0x0f)), b[2], b[3]};
    uint8_t crc = crc4(msg, 4, 0x3, 0) ^ (b[4] >> 4);
    return crc == b[1] >> 4;
}

int infactory_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != INFACTORY_BITS)
            continue;
        if (bitbuffer_count_repeats(bits, r, 0) < INFACTORY_REPEATS) {
            if (result == DECODE_ABORT_LENGTH)
                result = DECODE_ABORT_EARLY;
            continue;
        }
        const uint8_t *b = bits->row_data[r];
        if (!infactory_crc_ok(b)) {
            result = DECODE_FAIL_MIC;
            continue;
        }

        int id = b[0];
        int battery_low = (b[1] >> 2) & 1;
        int temp_raw = (b[2] << 4) | (b[3] >> 4);
        int tens = b[3] & 0x0f;
        int units = b[4] >> 4;
        int channel = b[4] & 0x03;
        bool humidity_ok = (tens <= 9 && units <= 9) || (tens == 10 && units == 0);
        if (!humidity_ok || channel == 0) {
            decoder_logf(decoder, 1, __func__, "humidity %x%x or channel %d out of range", tens, units, channel);
            result = DECODE_FAIL_SANITY;
            continue;
        }

        data_record *data = data_make(
                "model",         "",            VT_STRING, "inFactory-TH",
                "id",            "ID",          VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel,
                "battery_ok",    "Battery",     VT_INT,    !battery_low,
                "temperature_F", "Temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, (temp_raw - 900) * 0.1,
                "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, tens * 10 + units,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

constexpr const char *infactory_output_fields[] = {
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

extern const r_decoder infactory = {
        .name = "inFactory, nor-tec, FreeTec NC-3982-913 temperature humidity sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 10000,
        .gap_us = 5000,
        .decode_cb = &infactory_callback,
        .fields = infactory_output_fields,
};
