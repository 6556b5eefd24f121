// Ambient Weather TX-8300 thermo-hygrometer, also sold as TFA 30.3211.02.
//
// Pulse position coded: every pulse lasts about 2 ms, a gap of about 2 ms is
// a 0 and one of about 4 ms a 1. A transmission repeats one 74-bit row:
//
//     PP HHHHhhhh ??CCNIII IIIITTTT ttttuuuu (the same 32 bits inverted) KKKKKKKK
//
// P a 0, then a bit that alternates from copy to copy; H h humidity in %,
// two BCD digits (not BCD while the sensor has no reading); ? two flags of
// unknown meaning; C channel - 1; N temperature sign; I id, 7 bits; T t u
// temperature in 0.1 C, three BCD digits; the four data bytes again, each
// bit inverted; K a closing check byte.
//
// The sensor stretches the gap of the first humidity bit instead of keying
// it like the others (about 3.9 ms for a 0, 5.8 ms for a 1), so that bit
// always reads as 1; the inverted copy carries it plainly and the humidity
// is read from there. The inverted copy is the integrity check: 63 of its
// 64 bits must pair up. How the closing byte is formed is not known, so it
// is left alone.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned ROW_BITS = 74;
constexpr unsigned DATA_START = 2; // past the two count bits
constexpr unsigned DATA_BITS = 72;

bool is_bcd(int byte)
{
    return (byte >> 4) <= 9 && (byte & 0x0f) <= 9;
}

int ambientweather_tx8300_decode(r_decoder *decoder, bitbuffer *bits)
{
    int ret = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        // a stray pulse after the last one can add a bit at the end
        unsigned len = bits->bits_per_row[row];
        if (len < ROW_BITS || len > ROW_BITS + 1)
            continue;

        uint8_t b[DATA_BITS / 8];
        bitbuffer_extract_bytes(bits, row, DATA_START, b, DATA_BITS);

        // the top bit of the first byte is the stretched one
        bool paired = ((b[0] ^ b[4]) & 0x7f) == 0x7f;
        for (unsigned i = 1; i < 4; ++i)
            paired = paired && (b[i] ^ b[i + 4]) == 0xff;
        if (!paired) {
            decoder_log_bitrow(decoder, 2, __func__, b, DATA_BITS, "inverted copy does not match");
            ret = DECODE_FAIL_MIC;
            continue;
        }

        int temp_bcd = ((b[2] & 0x0f) << 8) | b[3];
        if ((temp_bcd >> 8) > 9 || !is_bcd(b[3])) {
            decoder_logf_bitrow(decoder, 1, __func__, b, DATA_BITS, "Temperature digits are not BCD: %03x", temp_bcd);
            ret = DECODE_FAIL_SANITY;
            continue;
        }
        int temp_raw = (temp_bcd >> 8) * 100 + ((temp_bcd >> 4) & 0x0f) * 10 + (temp_bcd & 0x0f);
        if (b[1] & 0x08)
            temp_raw = -temp_raw;

        int humidity_bcd = static_cast<uint8_t>(~b[4]);
        bool has_humidity = is_bcd(humidity_bcd);
        int humidity = (humidity_bcd >> 4) * 10 + (humidity_bcd & 0x0f);

        int id = ((b[1] & 0x07) << 4) | (b[2] >> 4);
        int channel = ((b[1] >> 4) & 0x03) + 1;

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Ambientweather-TX8300",
                "id",            "",            VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_raw * 0.1,
                "humidity",      "Humidity",    VT_COND,   has_humidity, VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        return 1; // the other rows are repeats of this one
    }
    return ret;
}

constexpr const char *ambientweather_tx8300_output_fields[] = {
        "model",
        "id",
        "channel",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

// The stretched 5.8 ms gap must still read as a 1, so rows break only at
// longer gaps.
extern const r_decoder ambientweather_tx8300 = {
        .name = "Ambient Weather TX-8300 Temperature/Humidity Sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 20000,
        .gap_us = 6500,
        .decode_cb = &ambientweather_tx8300_decode,
        .fields = ambientweather_tx8300_output_fields,
};
