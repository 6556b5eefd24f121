// Bresser Weather Center 5-in-1 outdoor unit (7002510 to 7002512) and the
// Bresser Professional rain gauge, FSK at about 8 kbit/s (124 us per bit).
//
// One burst: the preamble aa aa aa 2d d4, then 26 bytes, the first 13 the
// bitwise complement of the last 13 (the integrity check). In the second
// half, m13 to m25:
//
//     m13 ?  m14 id  m15 ? (low nibble 9: rain gauge)  m16 gust low byte
//     m17 direction (high nibble, 22.5 deg steps), gust high nibble
//     m18 m19 wind average, BCD digits lo(m19) hi(m18) lo(m18), 0.1 m/s
//     m20 m21 temperature, BCD digits lo(m21) hi(m20) lo(m20), 0.1 C
//     m22 humidity, BCD    m23 m24 rain, BCD hi(m24) lo(m24) hi(m23) lo(m23)
//     m25 bit 7 battery low, low nibble non-zero: temperature negative
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr uint8_t PREAMBLE[] = {0xaa, 0xaa, 0xaa, 0x2d, 0xd4};
constexpr unsigned PREAMBLE_BITS = 40;

int bresser_5in1_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned row_bits = bits->bits_per_row[0];
    if (bits->num_rows != 1 || row_bits < 248 || row_bits > 440) {
        decoder_logf(decoder, 2, __func__, "bit_per_row %u out of range", row_bits);
        return DECODE_ABORT_EARLY;
    }

    unsigned pos = bitbuffer_search(bits, 0, 0, PREAMBLE, PREAMBLE_BITS);
    if (pos >= row_bits)
        return DECODE_ABORT_LENGTH;
    pos += PREAMBLE_BITS;
    unsigned len = row_bits - pos;
    if (len < 201) {
        decoder_logf(decoder, 2, __func__, "%u too short", len);
        return DECODE_ABORT_LENGTH;
    }

    uint8_t m[26] = {0};
    bitbuffer_extract_bytes(bits, 0, pos, m, len < 208 ? len : 208);

    for (unsigned i = 0; i < 13; ++i) {
        if ((m[i] ^ m[i + 13]) != 0xff) {
            decoder_logf(decoder, 2, __func__, "Parity wrong at %u", i);
            return DECODE_FAIL_MIC;
        }
    }

    auto hi = [](uint8_t x) { return x >> 4; };
    auto lo = [](uint8_t x) { return x & 0x0f; };
    int id = m[14];
    int temp_raw = 100 * lo(m[21]) + 10 * hi(m[20]) + lo(m[20]);
    if (lo(m[25]) != 0)
        temp_raw = -temp_raw;
    double temp_c = temp_raw * 0.1;
    int battery_ok = (m[25] & 0x80) == 0;
    int rain_raw = 1000 * hi(m[24]) + 100 * lo(m[24]) + 10 * hi(m[23]) + lo(m[23]);
    double rain_mm = rain_raw * 0.1;

    data_record *data;
    if (lo(m[15]) == 9) {
        // the rain gauge's tipping bucket holds 2.5 times the station's
        data = data_make(
                "model",         "",            VT_STRING, "Bresser-ProRainGauge",
                "id",            "",            VT_INT,    id,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
                "rain_mm",       "Rain",        VT_FORMAT, "%.1f mm", VT_DOUBLE, rain_mm * 2.5,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
    }
    else {
        int humidity = 10 * hi(m[22]) + lo(m[22]);
        double wind_gust = (((m[17] & 0x0f) << 8) | m[16]) * 0.1;
        double wind_avg = (100 * lo(m[19]) + 10 * hi(m[18]) + lo(m[18])) * 0.1;
        double wind_dir = hi(m[17]) * 22.5;
        data = data_make(
                "model",         "",            VT_STRING, "Bresser-5in1",
                "id",            "",            VT_INT,    id,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
                "humidity",      "Humidity",    VT_INT,    humidity,
                "wind_max_m_s",  "Wind Gust",   VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_gust,
                "wind_avg_m_s",  "Wind Speed",  VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_avg,
                "wind_dir_deg",  "Direction",   VT_FORMAT, "%.1f", VT_DOUBLE, wind_dir,
                "rain_mm",       "Rain",        VT_FORMAT, "%.1f mm", VT_DOUBLE, rain_mm,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
    }
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *bresser_5in1_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "humidity",
        "wind_max_m_s",
        "wind_avg_m_s",
        "wind_dir_deg",
        "rain_mm",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder bresser_5in1 = {
        .name = "Bresser Weather Center 5-in-1",
        .modulation = FSK_PCM,
        .short_us = 124,
        .long_us = 124,
        .reset_us = 25000,
        .decode_cb = &bresser_5in1_decode,
        .fields = bresser_5in1_output_fields,
};
