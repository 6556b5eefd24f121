// Globaltronics thermo-hygrometers (sold by Aldi under the Quigg brand).
//
// Both sensors report the same readings: a random id chosen when the
// batteries go in, the battery state, whether the transmission was forced
// with the button, a channel switch (00, 01, 10 for channels 1 to 3), the
// temperature as a signed 12-bit number of 0.1 C and the humidity in %. The
// humidity element works from 20 % to 95 %; below that the display shows
// "LL" and the sensor sends 10 %, above it "HH" and 110 %.
//
// GT-WT-02, pulse position coded (a short gap of 2 to 2.5 ms for 0, one
// twice as long for 1, about 9 ms between rows), about ten repeats of one
// 37-bit row:
//
//     IIIIIIII BMCCTTTT TTTTTTTT HHHHHHHX XXXXX
//
// I id, B battery low, M button, C channel - 1, T temperature, H humidity,
// X the sum of the first 31 bits taken as nibbles, modulo 64 (the eighth
// nibble's last bit is the first bit of X and counts as 0).
//
// GT-WT-03, pulse width coded with a long pulse for 1 (the inverse of the
// slicer's reading), rows of 41 bits behind sync pulses, 10 or 23 repeats:
//
//     IIIIIIII HHHHHHHH BMCCTTTT TTTTTTTT XXXXXXXX 0
//
// X is a keyed check over the four bytes before it: every set bit
// contributes the key 0x62 shifted left by the bit's place (bit 0 adds 0x62,
// bit 1 0xc4, ..., bit 7 nothing), all contributions XORed together with the
// constant 0x2d.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned GT_WT_02_BITS = 37;
constexpr unsigned GT_WT_03_BITS = 41;

// What the sensor sends for a humidity below and above its range: anything
// outside is not a reading (an all-zero row would pass the GT-WT-02 sum).
constexpr int GT_HUMIDITY_LL = 10;
constexpr int GT_HUMIDITY_HH = 110;

bool gt_humidity_ok(int humidity)
{
    return humidity >= GT_HUMIDITY_LL && humidity <= GT_HUMIDITY_HH;
}

struct gt_reading {
    const char *model;
    int id;
    int flags; // B M C C, the top nibble of the flag byte
    int temp_raw;
    int humidity;
};

void gt_output(r_decoder *decoder, const gt_reading &r)
{
    // shift the 12-bit field to the top of 16 bits so the sign extends
    int temp = static_cast<int16_t>(r.temp_raw << 4) >> 4;
    data_record *data = data_make(
            "model",         "",            VT_STRING, r.model,
            "id",            "ID",          VT_INT,    r.id,
            "channel",       "Channel",     VT_INT,    (r.flags & 0x3) + 1,
            "battery_ok",    "Battery",     VT_INT,    !(r.flags & 0x8),
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp * 0.1,
            "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, r.humidity,
            "button",        "Button",      VT_INT,    (r.flags >> 2) & 1,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
}

int gt_wt_02_decode(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != GT_WT_02_BITS)
            continue;
        const uint8_t *b = bits->row_data[r];

        int sum = (b[0] >> 4) + (b[0] & 0xf) + (b[1] >> 4) + (b[1] & 0xf) + (b[2] >> 4) + (b[2] & 0xf)
                + (b[3] >> 4) + (b[3] & 0xe);
        int check = ((b[3] & 0x1) << 5) | (b[4] >> 3);
        if ((sum & 0x3f) != check) {
            result = DECODE_FAIL_MIC;
            continue;
        }
        gt_reading reading{"Globaltronics-GTWT02", b[0], b[1] >> 4, ((b[1] & 0xf) << 8) | b[2], b[3] >> 1};
        if (!gt_humidity_ok(reading.humidity)) {
            decoder_logf(decoder, 1, __func__, "humidity %d out of range", reading.humidity);
            result = DECODE_FAIL_SANITY;
            continue;
        }
        gt_output(decoder, reading);
        return 1;
    }
    return result;
}

uint8_t gt_wt_03_check(const uint8_t *b)
{
    uint8_t check = 0x2d;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (b[i] & (1u << bit))
                check ^= static_cast<uint8_t>(0x62u << bit);
    return check;
}

int gt_wt_03_decode(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned r = 0; r < bits->num_rows && r < BITBUFFER_MAX_ROWS; ++r) {
        if (bits->bits_per_row[r] != GT_WT_03_BITS)
            continue;
        // the sensor sends a 1 as a long pulse
        uint8_t b[5];
        for (unsigned i = 0; i < 5; ++i)
            b[i] = static_cast<uint8_t>(~bits->row_data[r][i]);

        if (gt_wt_03_check(b) != b[4]) {
            result = DECODE_FAIL_MIC;
            continue;
        }
        gt_reading reading{"Globaltronics-GTWT03", b[0], b[2] >> 4, ((b[2] & 0xf) << 8) | b[3], b[1]};
        if (!gt_humidity_ok(reading.humidity)) {
            decoder_logf(decoder, 1, __func__, "humidity %d out of range", reading.humidity);
            result = DECODE_FAIL_SANITY;
            continue;
        }
        gt_output(decoder, reading);
        return 1;
    }
    return result;
}

constexpr const char *gt_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "button",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder gt_wt_02 = {
        .name = "Globaltronics GT-WT-02 Sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 12000,
        .gap_us = 8000,
        .decode_cb = &gt_wt_02_decode,
        .fields = gt_output_fields,
};

extern const r_decoder gt_wt_03 = {
        .name = "Globaltronics GT-WT-03 Sensor",
        .modulation = OOK_PWM,
        .short_us = 256,
        .long_us = 625,
        .reset_us = 10000,
        .gap_us = 1000,
        .sync_us = 855,
        .decode_cb = &gt_wt_03_decode,
        .fields = gt_output_fields,
};
