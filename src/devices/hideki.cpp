// Hideki TS04 family (sold as Cresta, Hama, Bresser, TFA, ...): thermometer,
// thermo-hygrometer, anemometer and rain gauge.
//
// Differential Manchester coded. Each row is a short sync (..0001101 before
// inversion), then 9-bit groups of a byte and its even parity bit, the
// whole row sent inverted and every byte least significant bit first. The
// number of groups tells the sensor kind (8 thermometer, 9 rain gauge, 10
// thermo-hygrometer, 14 anemometer). After inverting and reversing:
//
//     b0     channel (bits 7-5; 5 to 7 stand for 4 to 6), rolling id (3-0)
//     b1     message length in bytes - 2 (bits 5-1); the rain gauge's
//            battery flag (bit 6)
//     b3 b4  temperature: BCD tens (low nibble of b4), units and tenths
//            (b3); b4 bit 7 clear means below zero, bit 6 battery ok
//     b5     humidity, BCD (thermo-hygrometer)
//     b3 b4  rain counter, 0.7 mm per tip, little endian (rain gauge)
//     b7..b9 wind average and gust, BCD digits of 0.1 mi/h; b10 direction
//            code (high nibble) and approach (bits 3-2) (anemometer)
//
// The last two bytes, taken as received (before reversing), make the XOR
// of all but the last byte zero, and the CRC-8 (polynomial 0x07) of all of
// them zero.
#include <cstdint>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned HIDEKI_MAX_BYTES = 13;  // the 14-group wind message
constexpr unsigned HIDEKI_ROW_BYTES = 20;  // the longest row they fit, 130 bits, with room

// Direction codes of the vane in sixteenths of a circle.
constexpr int wind_direction_table[16] = {0, 15, 13, 14, 9, 10, 12, 11, 1, 2, 4, 3, 8, 7, 5, 6};
constexpr int wind_approach_table[4] = {0, 1, -1, 2};

int row_bit(const uint8_t *row, unsigned pos)
{
    return (row[pos / 8] >> (7 - pos % 8)) & 1;
}

uint8_t row_byte(const uint8_t *row, unsigned pos)
{
    unsigned v = 0;
    for (unsigned i = 0; i < 8; ++i)
        v = (v << 1) | static_cast<unsigned>(row_bit(row, pos + i));
    return static_cast<uint8_t>(v);
}

// Decodes one row; 1 when it emitted a record, else the result code.
int hideki_decode_row(r_decoder *decoder, const bitbuffer *bits, unsigned row_index)
{
    unsigned row_bits = bits->bits_per_row[row_index];
    unsigned groups = (row_bits + 4) / 9;
    if (groups != 8 && groups != 9 && groups != 10 && groups != 14)
        return DECODE_ABORT_LENGTH;
    unsigned num_bytes = groups - 1;

    // The row is at most 130 bits; work on an inverted copy so that the
    // received bits of the other rows stay as they came.
    uint8_t row[HIDEKI_ROW_BYTES] = {0};
    unsigned row_bytes = (row_bits + 7) / 8;
    memcpy(row, bits->row_data[row_index], row_bytes);

    // The sync is read before inversion: up to three of its leading zeros
    // may be lost to the slicer.
    unsigned start;
    if ((row_byte(row, 0) << 1 | row_bit(row, 8)) == 0x00d)
        start = 9;
    else if (row[0] == 0x0d)
        start = 8;
    else if (row[0] >> 1 == 0x0d)
        start = 7;
    else if (row[0] >> 2 == 0x0d)
        start = 6;
    else
        return DECODE_ABORT_EARLY;

    for (unsigned i = 0; i < row_bytes; ++i)
        row[i] = static_cast<uint8_t>(~row[i]);
    if (row_bits % 8)
        row[row_bytes - 1] &= static_cast<uint8_t>(0xff << (8 - row_bits % 8));

    uint8_t b[HIDEKI_MAX_BYTES] = {0};
    for (unsigned i = 0; i < num_bytes; ++i) {
        unsigned pos = start + 9 * i;
        b[i] = row_byte(row, pos);
        if (row_bit(row, pos + 8) != parity8(b[i])) {
            decoder_logf(decoder, 1, __func__, "Parity error at %u", i);
            if (i > 0)
                return DECODE_FAIL_MIC;
            break; // the checks below reject what byte 0 alone leaves
        }
    }

    if (xor_bytes(b, num_bytes - 1) != 0) {
        decoder_log(decoder, 1, __func__, "XOR error");
        return DECODE_FAIL_MIC;
    }
    if (crc8(b, num_bytes, 0x07, 0) != 0) {
        decoder_log(decoder, 1, __func__, "CRC error");
        return DECODE_FAIL_MIC;
    }

    reflect_bytes(b, num_bytes);
    if (((b[1] >> 1) & 0x1f) + 2u != num_bytes) {
        decoder_log(decoder, 1, __func__, "LEN error");
        return DECODE_ABORT_LENGTH;
    }

    auto hi = [](uint8_t x) { return x >> 4; };
    auto lo = [](uint8_t x) { return x & 0x0f; };
    int id = b[0] & 0x0f;
    int channel = b[0] >> 5;
    if (channel >= 5)
        channel -= 1;
    int battery_ok = (b[4] >> 6) & 1;
    int temp_raw = 100 * lo(b[4]) + 10 * hi(b[3]) + lo(b[3]);
    if ((b[4] & 0x80) == 0)
        temp_raw = -temp_raw;
    double temp_c = temp_raw / 10.0;

    data_record *data;
    if (groups == 8 || groups == 10) {
        int humidity = 10 * hi(b[5]) + lo(b[5]);
        data = data_make(
                "model",         "",             VT_STRING, groups == 8 ? "Hideki-Temperature" : "Hideki-TS04",
                "id",            "Rolling Code", VT_INT,    id,
                "channel",       "Channel",      VT_INT,    channel,
                "battery_ok",    "Battery",      VT_INT,    battery_ok,
                "temperature_C", "Temperature",  VT_FORMAT, "%.01f C", VT_DOUBLE, temp_c,
                "humidity",      "Humidity",     VT_COND,   groups == 10, VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",    VT_STRING, "CRC",
                nullptr);
    }
    else if (groups == 14) {
        double wind_avg = (100 * lo(b[8]) + 10 * hi(b[7]) + lo(b[7])) * 0.1;
        double wind_max = (100 * hi(b[9]) + 10 * lo(b[9]) + hi(b[8])) * 0.1;
        int approach = wind_approach_table[(b[10] >> 2) & 0x03];
        double direction = wind_direction_table[b[10] >> 4] * 22.5;
        data = data_make(
                "model",         "",               VT_STRING, "Hideki-Wind",
                "id",            "Rolling Code",   VT_INT,    id,
                "channel",       "Channel",        VT_INT,    channel,
                "battery_ok",    "Battery",        VT_INT,    battery_ok,
                "temperature_C", "Temperature",    VT_FORMAT, "%.01f C", VT_DOUBLE, temp_c,
                "wind_avg_mi_h", "Wind Speed",     VT_FORMAT, "%.02f mi/h", VT_DOUBLE, wind_avg,
                "wind_max_mi_h", "Gust Speed",     VT_FORMAT, "%.02f mi/h", VT_DOUBLE, wind_max,
                "wind_approach", "Wind Approach",  VT_INT,    approach,
                "wind_dir_deg",  "Wind Direction", VT_FORMAT, "%.01f", VT_DOUBLE, direction,
                "mic",           "Integrity",      VT_STRING, "CRC",
                nullptr);
    }
    else {
        double rain_mm = (b[3] | (b[4] << 8)) * 0.7;
        data = data_make(
                "model",      "",             VT_STRING, "Hideki-Rain",
                "id",         "Rolling Code", VT_INT,    id,
                "channel",    "Channel",      VT_INT,    channel,
                "battery_ok", "Battery",      VT_INT,    (b[1] >> 6) & 1,
                "rain_mm",    "Rain",         VT_FORMAT, "%.01f mm", VT_DOUBLE, rain_mm,
                "mic",        "Integrity",    VT_STRING, "CRC",
                nullptr);
    }
    decoder_output_data(decoder, data);
    return 1;
}

// Sensors repeat their message; the first row that decodes is reported.
int hideki_ts04_decode(r_decoder *decoder, bitbuffer *bits)
{
    int ret = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        ret = hideki_decode_row(decoder, bits, row);
        if (ret > 0)
            return 1;
    }
    return ret;
}

constexpr const char *hideki_ts04_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "wind_avg_mi_h",
        "wind_max_mi_h",
        "wind_approach",
        "wind_dir_deg",
        "rain_mm",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder hideki_ts04 = {
        .name = "HIDEKI TS04 Temperature, Humidity, Wind and Rain Sensor",
        .modulation = OOK_DMC,
        .short_us = 520,
        .long_us = 1040,
        .reset_us = 4000,
        .tolerance_us = 240,
        .decode_cb = &hideki_ts04_decode,
        .fields = hideki_ts04_output_fields,
};
