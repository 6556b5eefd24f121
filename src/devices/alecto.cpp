// AlectoV1 weather sensors: Alecto WS3500 and WS4500, Ventus W155 and W044
// and their rebrands.
//
// Pulse position coded (a 2 ms gap for 0, a 4 ms gap for 1), one 36-bit
// row repeated several times per transmission. Every multi-bit value is
// sent least significant bit first; the layouts below show the bits in the
// order sent:
//
//     IIIICCII BTTK ....  ........  ........  SSSS
//
// I id, chosen anew when the batteries are changed, with the channel C
// (01, 10, 11) inside it; B battery low; T message type; K sent on a button
// press; S checksum nibble. Type 11 marks the wind and rain sensors, every
// other type a thermo-hygrometer:
//
//     thermo-hygrometer:  IIIIIIII BTTK tttt tttttttt hhhhhhhh SSSS
//     rain:               IIIIIIII B11K 1100 rrrrrrrr rrrrrrrr SSSS
//     wind speed:         IIIIIIII B11K 1000 00000000 wwwwwwww SSSS
//     direction and gust: IIIIIIII B11K 111d dddddddd gggggggg SSSS
//
// t temperature, signed 12 bit, 0.1 C; h humidity, two BCD digits; r rain
// counter of 0.25 mm; w average wind speed and g gust, 0.2 m/s; d wind
// direction in degrees, 9 bits. The wind sensor sends its two messages in
// one transmission, each repeated.
//
// S is made from the sum of the first eight nibbles (each read least
// significant bit first): 15 minus the sum, or the sum plus 7 for the rain
// message sent without the button, modulo 16.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned ALECTO_BITS = 36;

// A check nibble passes one noise row in 16, and a look-alike 36-bit
// protocol with the same timing exists, so a thermo-hygrometer message
// must arrive three times; the wind and rain messages twice each.
constexpr unsigned ALECTO_TH_REPEATS = 3;
constexpr unsigned ALECTO_REPEATS = 2;

enum alecto_kind {
    ALECTO_TH,
    ALECTO_RAIN,
    ALECTO_WIND_SPEED,
    ALECTO_WIND_DIRECTION,
    ALECTO_UNKNOWN,
    ALECTO_ANY, // for searching: a row of any kind
};

alecto_kind alecto_message_kind(const uint8_t *b)
{
    if ((b[1] & 0x60) != 0x60)
        return ALECTO_TH;
    if ((b[1] & 0x0f) == 0x0c)
        return ALECTO_RAIN;
    if ((b[1] & 0x0e) == 0x08 && b[2] == 0)
        return ALECTO_WIND_SPEED;
    if ((b[1] & 0x0e) == 0x0e)
        return ALECTO_WIND_DIRECTION;
    return ALECTO_UNKNOWN;
}

bool alecto_checksum_ok(const uint8_t *b)
{
    int sum = 0;
    for (unsigned i = 0; i < 4; ++i)
        sum += reflect4(b[i] >> 4) + reflect4(b[i] & 0x0f);
    int expected = (b[1] & 0x7f) == 0x6c ? sum + 7 : 0xf - sum;
    return (expected & 0xf) == reflect4(b[4] >> 4);
}

// The first row of the package, from `start` on, that has the message length,
// arrives `repeats` times, passes the checksum and is of `kind`; -1 if none. `result` learns the most telling failure.
int alecto_find_row(const bitbuffer *bits, unsigned start, unsigned repeats, alecto_kind kind, int *result)
{
    for (unsigned r = start; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != ALECTO_BITS)
            continue;
        const uint8_t *b = bits->row_data[r];
        if (kind != ALECTO_ANY && alecto_message_kind(b) != kind)
            continue;
        if (bitbuffer_count_repeats(bits, r, 0) < repeats) {
            if (*result == DECODE_ABORT_LENGTH)
                *result = DECODE_ABORT_EARLY;
            continue;
        }
        if (!alecto_checksum_ok(b)) {
            *result = DECODE_FAIL_MIC;
            continue;
        }
        return static_cast<int>(r);
    }
    return -1;
}

int alecto_bcd(uint8_t v)
{
    if ((v >> 4) > 9 || (v & 0xf) > 9)
        return -1;
    return (v >> 4) * 10 + (v & 0xf);
}

int alectov1_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned start = 0; start < bits->num_rows;) {
        int r = alecto_find_row(bits, start, ALECTO_REPEATS, ALECTO_ANY, &result);
        if (r < 0)
            return result;
        start = static_cast<unsigned>(r) + 1;

        const uint8_t *b = bits->row_data[r];
        int id = reverse8(b[0]);
        int channel = (b[0] >> 2) & 0x3;
        int battery_ok = !(b[1] >> 7);
        data_record *data = nullptr;

        switch (alecto_message_kind(b)) {
        case ALECTO_TH: {
            if (bitbuffer_count_repeats(bits, static_cast<unsigned>(r), 0) < ALECTO_TH_REPEATS) {
                result = DECODE_ABORT_EARLY;
                continue;
            }
            // 12 bits, least significant nibble first: to the top of 16 bits so the sign extends
            int temp_raw = static_cast<int16_t>((reverse8(b[2]) << 8) | (reflect4(b[1] & 0x0f) << 4)) >> 4;
            int humidity = alecto_bcd(reverse8(b[3]));
            if (humidity < 0) {
                decoder_logf(decoder, 1, __func__, "humidity %02x is no reading", reverse8(b[3]));
                result = DECODE_FAIL_SANITY;
                continue;
            }
            data = data_make(
                    "model",         "",            VT_STRING, "AlectoV1-Temperature",
                    "id",            "House Code",  VT_INT,    id,
                    "channel",       "Channel",     VT_INT,    channel,
                    "battery_ok",    "Battery",     VT_INT,    battery_ok,
                    "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp_raw * 0.1,
                    "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
                    "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                    nullptr);
            break;
        }
        case ALECTO_RAIN: {
            int rain_raw = (reverse8(b[3]) << 8) | reverse8(b[2]);
            data = data_make(
                    "model",         "",            VT_STRING, "AlectoV1-Rain",
                    "id",            "House Code",  VT_INT,    id,
                    "channel",       "Channel",     VT_INT,    channel,
                    "battery_ok",    "Battery",     VT_INT,    battery_ok,
                    "rain_mm",       "Total Rain",  VT_FORMAT, "%.2f mm", VT_DOUBLE, rain_raw * 0.25,
                    "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                    nullptr);
            break;
        }
        case ALECTO_WIND_SPEED:
        case ALECTO_WIND_DIRECTION: {
            bool speed_first = alecto_message_kind(b) == ALECTO_WIND_SPEED;
            int other = alecto_find_row(bits, 0, ALECTO_REPEATS,
                    speed_first ? ALECTO_WIND_DIRECTION : ALECTO_WIND_SPEED, &result);
            if (other < 0) {
                // one half of the wind report is no report
                if (result == DECODE_ABORT_LENGTH)
                    result = DECODE_ABORT_EARLY;
                continue;
            }
            const uint8_t *speed = speed_first ? b : bits->row_data[other];
            const uint8_t *dir = speed_first ? bits->row_data[other] : b;
            int direction = (reverse8(dir[2]) << 1) | (dir[1] & 0x1);
            if (direction > 359) {
                decoder_logf(decoder, 1, __func__, "wind direction %d out of range", direction);
                result = DECODE_FAIL_SANITY;
                continue;
            }
            data = data_make(
                    "model",         "",               VT_STRING, "AlectoV1-Wind",
                    "id",            "House Code",     VT_INT,    id,
                    "channel",       "Channel",        VT_INT,    channel,
                    "battery_ok",    "Battery",        VT_INT,    battery_ok,
                    "wind_avg_m_s",  "Wind speed",     VT_FORMAT, "%.1f m/s", VT_DOUBLE, reverse8(speed[3]) * 0.2,
                    "wind_max_m_s",  "Wind gust",      VT_FORMAT, "%.1f m/s", VT_DOUBLE, reverse8(dir[3]) * 0.2,
                    "wind_dir_deg",  "Wind direction", VT_INT,    direction,
                    "mic",           "Integrity",      VT_STRING, "CHECKSUM",
                    nullptr);
            break;
        }
        case ALECTO_UNKNOWN:
        case ALECTO_ANY:
            decoder_logf(decoder, 1, __func__, "unknown message type %02x", b[1]);
            result = DECODE_FAIL_SANITY;
            continue;
        }
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

constexpr const char *alectov1_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "rain_mm",
        "wind_avg_m_s",
        "wind_max_m_s",
        "wind_dir_deg",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder alectov1 = {
        .name = "AlectoV1 Weather Sensor (Alecto WS3500 WS4500 Ventus W155/W044 Oregon)",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 10000,
        .gap_us = 7000,
        .decode_cb = &alectov1_callback,
        .fields = alectov1_output_fields,
};
