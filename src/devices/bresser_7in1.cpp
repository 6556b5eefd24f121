// Bresser Weather Center 7-in-1 outdoor unit (7003100 and its twins), FSK
// at about 8 kbit/s.
//
// One burst: the preamble aa aa aa 2d d4, then 25 bytes whitened by XOR
// with 0xaa. After de-whitening, m0 to m24:
//
//     m0 m1     LFSR digest (generator 0x8810, key 0xba95) of m2 to m24,
//               XOR 0x6df1
//     m2 m3     id
//     m4 m5     wind direction, BCD hi(m4) lo(m4) hi(m5)
//     m7 m8 m9  wind gust (BCD hi(m7) lo(m7) hi(m8)) and average (BCD
//               lo(m8) hi(m9) lo(m9)), 0.1 m/s
//     m10..m12  rain, six BCD digits, 0.1 mm
//     m14 m15   temperature, BCD hi(m14) lo(m14) hi(m15), 0.1 C, above
//               60.0 meaning below zero; m15 bits 2-1 both set: battery low
//     m16       humidity, BCD
//     m17..m19  light, six BCD digits, lux
//     m20 m21   UV index, BCD hi(m20) lo(m20) hi(m21), 0.1
//
// The station never sends a zero byte in place of m21 (before
// de-whitening), so a burst that has one is dropped before the digest.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t PREAMBLE[] = {0xaa, 0xaa, 0xaa, 0x2d, 0xd4};
constexpr unsigned PREAMBLE_BITS = 40;
constexpr unsigned MESSAGE_BITS = 200;

int bresser_7in1_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned row_bits = bits->bits_per_row[0];
    if (bits->num_rows != 1 || row_bits < 160) {
        decoder_logf(decoder, 2, __func__, "to few bits (%u)", row_bits);
        return DECODE_ABORT_LENGTH;
    }

    unsigned pos = bitbuffer_search(bits, 0, 0, PREAMBLE, PREAMBLE_BITS);
    if (pos + PREAMBLE_BITS >= row_bits) {
        decoder_log(decoder, 2, __func__, "preamble not found");
        return DECODE_ABORT_EARLY;
    }
    pos += PREAMBLE_BITS;
    unsigned len = row_bits - pos;
    if (len <= 168) {
        decoder_logf(decoder, 2, __func__, "message too short (%u)", len);
        return DECODE_ABORT_LENGTH;
    }

    // the tail past the row's end reads as zero bits
    uint8_t m[25];
    bitbuffer_extract_bytes(bits, 0, pos, m, MESSAGE_BITS);
    decoder_log_bitrow(decoder, 2, __func__, m, MESSAGE_BITS, "MSG");

    if (m[21] == 0)
        return DECODE_FAIL_SANITY;

    for (uint8_t &byte : m)
        byte ^= 0xaa;
    decoder_log_bitrow(decoder, 2, __func__, m, MESSAGE_BITS, "XOR");

    int chk = (m[0] << 8) | m[1];
    int digest = lfsr_digest16(&m[2], 23, 0x8810, 0xba95);
    if ((chk ^ digest) != 0x6df1) {
        decoder_logf(decoder, 2, __func__, "Digest check failed %04x vs %04x (%04x)", chk, digest, chk ^ digest);
        return DECODE_FAIL_MIC;
    }

    auto hi = [](uint8_t x) { return x >> 4; };
    auto lo = [](uint8_t x) { return x & 0x0f; };

    int id = (m[2] << 8) | m[3];
    int wind_dir = 100 * hi(m[4]) + 10 * lo(m[4]) + hi(m[5]);
    double wind_gust = (100 * hi(m[7]) + 10 * lo(m[7]) + hi(m[8])) * 0.1;
    double wind_avg = (100 * lo(m[8]) + 10 * hi(m[9]) + lo(m[9])) * 0.1;
    int rain_raw = 100000 * hi(m[10]) + 10000 * lo(m[10]) + 1000 * hi(m[11]) + 100 * lo(m[11])
            + 10 * hi(m[12]) + lo(m[12]);
    double rain_mm = rain_raw * 0.1;
    int temp_raw = 100 * hi(m[14]) + 10 * lo(m[14]) + hi(m[15]);
    if (temp_raw > 600)
        temp_raw -= 1000;
    double temp_c = temp_raw * 0.1;
    int battery_ok = (m[15] & 0x06) != 0x06;
    int humidity = 10 * hi(m[16]) + lo(m[16]);
    int light_raw = 100000 * hi(m[17]) + 10000 * lo(m[17]) + 1000 * hi(m[18]) + 100 * lo(m[18])
            + 10 * hi(m[19]) + lo(m[19]);
    double light_lux = light_raw;
    double light_klx = light_raw * 0.001;
    double uv = (100 * hi(m[20]) + 10 * lo(m[20]) + hi(m[21])) * 0.1;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Bresser-7in1",
            "id",            "",            VT_INT,    id,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
            "humidity",      "Humidity",    VT_INT,    humidity,
            "wind_max_m_s",  "Wind Gust",   VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_gust,
            "wind_avg_m_s",  "Wind Speed",  VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_avg,
            "wind_dir_deg",  "Direction",   VT_INT,    wind_dir,
            "rain_mm",       "Rain",        VT_FORMAT, "%.1f mm", VT_DOUBLE, rain_mm,
            "light_klx",     "Light",       VT_FORMAT, "%.3f klx", VT_DOUBLE, light_klx,
            "light_lux",     "Light",       VT_FORMAT, "%.3f lux", VT_DOUBLE, light_lux,
            "uv",            "UV Index",    VT_FORMAT, "%.1f", VT_DOUBLE, uv,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *bresser_7in1_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "humidity",
        "wind_max_m_s",
        "wind_avg_m_s",
        "wind_dir_deg",
        "rain_mm",
        "light_klx",
        "light_lux",
        "uv",
        "battery_ok",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder bresser_7in1 = {
        .name = "Bresser Weather Center 7-in-1",
        .modulation = FSK_PCM,
        .short_us = 124,
        .long_us = 124,
        .reset_us = 25000,
        .decode_cb = &bresser_7in1_decode,
        .fields = bresser_7in1_output_fields,
};
