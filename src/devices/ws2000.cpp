// ELV WS 2000 weather sensors and the LaCrosse WS 7000 sensors built to the
// same protocol (read by the WS 2000, WS 2500 and WS 7000 stations).
//
// Pulse width coded, one bit every 1220 us: a 1 is a 366 us pulse, a 0 an
// 854 us pulse. A transmission is
//
//     0000000000 1 TTTT 1 AAAA 1 DDDD 1 ... DDDD 1 XXXX 1 SSSS 1
//
// ten 0s of preamble and a 1, then nibbles, each sent least significant bit
// first and followed by a 1. The data nibbles can therefore hold at most
// four 0s in a row, and a longer run of 0s is the preamble. T sensor type;
// A address 0 to 7 in bits 0-2 and the temperature's sign in bit 3 (set:
// below zero); D the readings as BCD digits, least significant first; X the
// XOR of all nibbles before it; S the sum of all nibbles before it (X
// included) plus 5, low four bits.
//
// Readings by sensor type:
//     0 temperature:   T0.1 T1 T10                                (C)
//     1 thermo-hygro:  T0.1 T1 T10 H0.1 H1 H10                    (C, %)
//     2 rain:          R R R, a 12-bit count of the bucket's tips, low nibble first
//     3 wind:          V0.1 V1 V10 (km/h), D1 D10 D100 (deg; bits 0-1 of the
//                      last nibble, bits 2-3 give the direction's spread)
//     4 indoor:        T0.1 T1 T10 H0.1 H1 H10 P1 P10 P100 (hPa less 200)
// Types 5 to 7 (brightness, pyranometer, combined sensor) are not read.
//
// The sensors send one transmission every few minutes, without a repeat;
// the preamble, the 1 after every nibble and the two check nibbles keep
// noise out.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

// Ten 0s are sent; the first few may be lost while the receiver's gain settles.
constexpr unsigned WS2000_MIN_PREAMBLE = 6;
constexpr unsigned WS2000_TYPES = 5;
// BCD digits (or counter nibbles) per sensor type.
constexpr unsigned WS2000_DIGITS[WS2000_TYPES] = {3, 6, 3, 6, 9};
constexpr unsigned WS2000_MAX_NIBBLES = 2 + 9 + 2;

enum ws2000_type { WS2000_TEMP, WS2000_TH, WS2000_RAIN, WS2000_WIND, WS2000_THP };

// The model names each family reports, by sensor type: a station has one
// address range per type, so the type is part of the sensor's identity.
struct ws2000_family {
    const char *models[WS2000_TYPES];
};

constexpr ws2000_family ELV_WS2000 = {
        {"ELV-WS2000T", "ELV-WS2000TH", "ELV-WS2000Rain", "ELV-WS2000Wind", "ELV-WS2000THP"}};
constexpr ws2000_family LACROSSE_WS7000 = {
        {"LaCrosse-WS7000T", "LaCrosse-WS7000TH", "LaCrosse-WS7000Rain", "LaCrosse-WS7000Wind", "LaCrosse-WS7000THP"}};

// The nibble whose four bits start at `pos`, first bit least significant.
uint8_t ws2000_nibble(const bitbuffer *bits, unsigned row, unsigned pos)
{
    uint8_t n = 0;
    for (unsigned k = 0; k < 4; ++k)
        n |= static_cast<uint8_t>(bitbuffer_get_bit(bits, row, pos + k) << k);
    return n;
}

// Three BCD digits, least significant first, as a number; -1 when one of
// them is no decimal digit.
int ws2000_bcd3(const uint8_t *d)
{
    if (d[0] > 9 || d[1] > 9 || d[2] > 9)
        return -1;
    return d[2] * 100 + d[1] * 10 + d[0];
}

// Decodes the message whose preamble ends with the 1 at `sync`. Returns 1
// with the record emitted, or a failure code.
int ws2000_message(r_decoder *decoder, const ws2000_family &family, const bitbuffer *bits, unsigned row, unsigned sync)
{
    unsigned len = bits->bits_per_row[row];
    unsigned pos = sync + 1;
    if (len < pos + 10)
        return DECODE_ABORT_LENGTH;

    unsigned type = ws2000_nibble(bits, row, pos);
    if (type >= WS2000_TYPES) {
        decoder_logf(decoder, 2, __func__, "sensor type %u not supported", type);
        return DECODE_ABORT_EARLY;
    }
    unsigned count = 2 + WS2000_DIGITS[type] + 2;
    // the 1 after the last nibble is not needed
    if (len < pos + 5 * count - 1)
        return DECODE_ABORT_LENGTH;

    uint8_t nib[WS2000_MAX_NIBBLES];
    for (unsigned k = 0; k < count; ++k) {
        nib[k] = ws2000_nibble(bits, row, pos + 5 * k);
        if (k + 1 < count && !bitbuffer_get_bit(bits, row, pos + 5 * k + 4))
            return DECODE_ABORT_EARLY;
    }

    uint8_t x = 0;
    unsigned sum = 5;
    for (unsigned k = 0; k + 2 < count; ++k) {
        x ^= nib[k];
        sum += nib[k];
    }
    sum += nib[count - 2];
    if (x != nib[count - 2] || (sum & 0x0f) != nib[count - 1]) {
        decoder_logf(decoder, 1, __func__, "check nibbles %x %x, expected %x %x",
                nib[count - 2], nib[count - 1], x, sum & 0x0f);
        return DECODE_FAIL_MIC;
    }

    int id = nib[1] & 0x07;
    bool negative = nib[1] & 0x08;
    const uint8_t *d = nib + 2;

    bool has_temp = type == WS2000_TEMP || type == WS2000_TH || type == WS2000_THP;
    bool has_hum = type == WS2000_TH || type == WS2000_THP;
    int temp = has_temp ? ws2000_bcd3(d) : 0;
    int hum = has_hum ? ws2000_bcd3(d + 3) : 0;
    int pressure = type == WS2000_THP ? ws2000_bcd3(d + 6) : 0;
    int rain = type == WS2000_RAIN ? d[0] | (d[1] << 4) | (d[2] << 8) : 0;
    int speed = type == WS2000_WIND ? ws2000_bcd3(d) : 0;
    int dir = 0;
    if (type == WS2000_WIND) {
        uint8_t dir_digits[3] = {d[3], d[4], static_cast<uint8_t>(d[5] & 0x03)};
        dir = ws2000_bcd3(dir_digits);
    }
    if (temp < 0 || hum < 0 || pressure < 0 || speed < 0 || dir < 0 || dir > 359) {
        decoder_logf(decoder, 1, __func__, "type %u: implausible reading", type);
        return DECODE_FAIL_SANITY;
    }

    double temp_c = (negative ? -temp : temp) * 0.1;
    data_record *data = data_make(
            "model",         "",               VT_STRING, family.models[type],
            "id",            "Address",        VT_INT,    id,
            "temperature_C", "Temperature",    VT_COND,   has_temp, VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
            "humidity",      "Humidity",       VT_COND,   has_hum, VT_FORMAT, "%.1f %%", VT_DOUBLE, hum * 0.1,
            "pressure_hPa",  "Pressure",       VT_COND,   type == WS2000_THP, VT_FORMAT, "%.0f hPa", VT_DOUBLE, pressure + 200.0,
            "wind_avg_km_h", "Wind speed",     VT_COND,   type == WS2000_WIND, VT_FORMAT, "%.1f km/h", VT_DOUBLE, speed * 0.1,
            "wind_dir_deg",  "Wind direction", VT_COND,   type == WS2000_WIND, VT_INT, dir,
            "rain_counter",  "Rain counter",   VT_COND,   type == WS2000_RAIN, VT_INT, rain,
            "mic",           "Integrity",      VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// How far a failed message got: a later stage tells more about the package.
int ws2000_stage(int result)
{
    switch (result) {
    case DECODE_ABORT_LENGTH: return 1;
    case DECODE_FAIL_MIC: return 2;
    case DECODE_FAIL_SANITY: return 3;
    default: return 0;
    }
}

// Every row is searched for runs of 0s that end in a 1; the first message
// of a row that passes its checks counts. Failures report the furthest
// stage reached.
int ws2000_decode(r_decoder *decoder, bitbuffer *bits, const ws2000_family &family)
{
    int events = 0;
    int result = DECODE_ABORT_EARLY;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        unsigned zeros = 0;
        for (unsigned i = 0; i < len; ++i) {
            if (!bitbuffer_get_bit(bits, row, i)) {
                ++zeros;
                continue;
            }
            bool preamble = zeros >= WS2000_MIN_PREAMBLE;
            zeros = 0;
            if (!preamble)
                continue;
            int r = ws2000_message(decoder, family, bits, row, i);
            if (r > 0) {
                ++events;
                break;
            }
            if (ws2000_stage(r) > ws2000_stage(result))
                result = r;
        }
    }
    return events > 0 ? events : result;
}

int elv_ws2000_decode(r_decoder *decoder, bitbuffer *bits)
{
    return ws2000_decode(decoder, bits, ELV_WS2000);
}

int lacrosse_ws7000_decode(r_decoder *decoder, bitbuffer *bits)
{
    return ws2000_decode(decoder, bits, LACROSSE_WS7000);
}

constexpr const char *ws2000_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "humidity",
        "pressure_hPa",
        "wind_avg_km_h",
        "wind_dir_deg",
        "rain_counter",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder elv_ws2000 = {
        .name = "ELV WS 2000",
        .modulation = OOK_PWM,
        .short_us = 366,
        .long_us = 854,
        .reset_us = 2500,
        .decode_cb = &elv_ws2000_decode,
        .disabled = 1,
        .fields = ws2000_output_fields,
};

extern const r_decoder lacrosse_ws7000 = {
        .name = "LaCrosse/ELV/Conrad WS7000/WS2500 weather sensors",
        .modulation = OOK_PWM,
        .short_us = 366,
        .long_us = 854,
        .reset_us = 2500,
        .decode_cb = &lacrosse_ws7000_decode,
        .fields = ws2000_output_fields,
};
