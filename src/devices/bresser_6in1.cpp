// Bresser Weather Center 6-in-1 and the sensors that share its radio
// format: the 7-in-1 indoor unit, soil probes, the newer 5-in-1 and 3-in-1
// wind gauge, Froggit WH6000, Ventus C8488A. FSK at about 8 kbit/s.
//
// One burst: the preamble aa aa 2d d4, then 18 bytes m0 to m17:
//
//     m0 m1    LFSR digest (generator 0x8810, key 0x5412) of m2 to m16
//     m2..m5   id
//     m6       sensor type (high nibble), startup flag (bit 3), channel
//     m7..m9   wind gust and average, inverted BCD (~m7 ~m8 ~m9)
//     m10 m11  wind direction, BCD hi(m10) lo(m10) hi(m11)
//     m12..m14 temperature (BCD hi(m12) lo(m12) hi(m13), 0.1 C, above 60.0
//              meaning below zero) and humidity (BCD m14); or, inverted,
//              the six-digit rain counter in 0.1 mm. The station sends the
//              two payloads in turn; valid BCD digits tell which is which.
//     m13      bit 1 battery (in the temperature payload only)
//     m15 m16  UV index, inverted BCD ~m15 hi(~m16), 0.1; lo(m16) flags
//     m17      makes the byte sum of m2 to m17 0xff
//
// Soil probes (sensor type 4) send their moisture step in the humidity
// digits.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t PREAMBLE[] = {0xaa, 0xaa, 0x2d, 0xd4};
constexpr unsigned PREAMBLE_BITS = 32;
constexpr unsigned MESSAGE_BITS = 144;

// Moisture in percent for the probe's steps 1 to 16.
constexpr int moisture_map[16] = {0, 7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80, 87, 93, 99};

int bresser_6in1_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned row_bits = bits->bits_per_row[0];
    if (bits->num_rows != 1 || row_bits < 160 || row_bits > 440) {
        decoder_logf(decoder, 2, __func__, "bit_per_row %u out of range", row_bits);
        return DECODE_ABORT_EARLY;
    }

    unsigned pos = bitbuffer_search(bits, 0, 0, PREAMBLE, PREAMBLE_BITS);
    if (pos >= row_bits)
        return DECODE_ABORT_LENGTH;
    pos += PREAMBLE_BITS;
    unsigned len = row_bits - pos;
    if (len < MESSAGE_BITS) {
        decoder_logf(decoder, 2, __func__, "%u too short", len);
        return DECODE_ABORT_LENGTH;
    }

    uint8_t m[18];
    bitbuffer_extract_bytes(bits, 0, pos, m, MESSAGE_BITS);
    decoder_log_bitrow(decoder, 2, __func__, m, MESSAGE_BITS, "");

    int chk = (m[0] << 8) | m[1];
    int digest = lfsr_digest16(&m[2], 15, 0x8810, 0x5412);
    if (chk != digest) {
        decoder_logf(decoder, 2, __func__, "Digest check failed %04x vs %04x", chk, digest);
        return DECODE_FAIL_MIC;
    }
    int sum = add_bytes(&m[2], 16);
    if ((sum & 0xff) != 0xff) {
        decoder_logf(decoder, 2, __func__, "Checksum failed %04x vs %04x", m[17], sum);
        return DECODE_FAIL_MIC;
    }

    auto hi = [](int x) { return (x >> 4) & 0x0f; };
    auto lo = [](int x) { return x & 0x0f; };
    auto inv = [&](unsigned i) { return ~m[i] & 0xff; };

    int id = static_cast<int>((static_cast<uint32_t>(m[2]) << 24) | (m[3] << 16) | (m[4] << 8) | m[5]);
    int sensor_type = hi(m[6]);
    int channel = m[6] & 0x07;
    int startup = (m[6] >> 3) & 1;
    int flags = lo(m[16]);
    int battery = (m[13] >> 1) & 1;

    bool temp_ok = m[12] <= 0x99 && hi(m[13]) <= 9;
    int temp_raw = 100 * hi(m[12]) + 10 * lo(m[12]) + hi(m[13]);
    if (temp_raw > 600)
        temp_raw -= 1000;
    double temp_c = temp_raw * 0.1;
    int humidity = 10 * hi(m[14]) + lo(m[14]);

    bool uv_ok = flags == 0 && inv(15) <= 0x99 && hi(inv(16)) <= 9;
    double uv = (100 * hi(inv(15)) + 10 * lo(inv(15)) + hi(inv(16))) * 0.1;

    bool wind_ok = inv(7) <= 0x99 && inv(8) <= 0x99 && inv(9) <= 0x99;
    double wind_gust = (100 * hi(inv(7)) + 10 * lo(inv(7)) + hi(inv(8))) * 0.1;
    double wind_avg = (100 * hi(inv(9)) + 10 * lo(inv(9)) + lo(inv(8))) * 0.1;
    int wind_dir = 100 * hi(m[10]) + 10 * lo(m[10]) + hi(m[11]);

    bool rain_ok = inv(12) <= 0x99 && inv(13) <= 0x99 && inv(14) <= 0x99;
    int rain_raw = 100000 * hi(inv(12)) + 10000 * lo(inv(12)) + 1000 * hi(inv(13)) + 100 * lo(inv(13))
            + 10 * hi(inv(14)) + lo(inv(14));
    double rain_mm = rain_raw * 0.1;

    int moisture = -1;
    if (sensor_type == 4 && temp_ok && humidity >= 1 && humidity <= 16)
        moisture = moisture_map[humidity - 1];
    if (sensor_type == 4) {
        wind_ok = false;
        uv_ok = false;
    }

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Bresser-6in1",
            "id",            "",            VT_FORMAT, "%08x", VT_INT, id,
            "channel",       "",            VT_INT,    channel,
            "battery_ok",    "Battery",     VT_COND,   !rain_ok, VT_INT, battery,
            "temperature_C", "Temperature", VT_COND,   temp_ok, VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
            "humidity",      "Humidity",    VT_COND,   temp_ok && moisture < 0, VT_INT, humidity,
            "sensor_type",   "Sensor type", VT_INT,    sensor_type,
            "moisture",      "Moisture",    VT_COND,   moisture >= 0, VT_FORMAT, "%d %%", VT_INT, moisture,
            "wind_max_m_s",  "Wind Gust",   VT_COND,   wind_ok, VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_gust,
            "wind_avg_m_s",  "Wind Speed",  VT_COND,   wind_ok, VT_FORMAT, "%.1f m/s", VT_DOUBLE, wind_avg,
            "wind_dir_deg",  "Direction",   VT_COND,   wind_ok, VT_INT, wind_dir,
            "rain_mm",       "Rain",        VT_COND,   rain_ok, VT_FORMAT, "%.1f mm", VT_DOUBLE, rain_mm,
            "uv",            "UV",          VT_COND,   uv_ok, VT_FORMAT, "%.1f", VT_DOUBLE, uv,
            "startup",       "Startup",     VT_COND,   startup, VT_INT, 1,
            "flags",         "Flags",       VT_INT,    flags,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *bresser_6in1_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "sensor_type",
        "moisture",
        "wind_max_m_s",
        "wind_avg_m_s",
        "wind_dir_deg",
        "rain_mm",
        "uv",
        "startup",
        "flags",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder bresser_6in1 = {
        .name = "Bresser Weather Center 6-in-1, 7-in-1 indoor, soil, new 5-in-1, 3-in-1 wind gauge, Froggit WH6000, Ventus C8488A",
        .modulation = FSK_PCM,
        .short_us = 124,
        .long_us = 124,
        .reset_us = 25000,
        .decode_cb = &bresser_6in1_decode,
        .fields = bresser_6in1_output_fields,
};
