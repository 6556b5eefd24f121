// Ambient Weather F007TH thermo-hygrometer, TFA 30.3208.02 and SwitchDoc
// Labs F016TH.
//
// Manchester coded. A transmission repeats the message several times; each
// copy follows a sync ending 0x01 0x45 (or 0xfd 0x45 when the slicer
// caught the signal one bit late), and 0x45 is the message's first byte:
//
//     01000101 IIIIIIII BCCCTTTT TTTTTTTT HHHHHHHH DDDDDDDD
//
// I house code (new at battery change), B battery low, C channel - 1,
// T temperature in 0.1 F offset by 40 F, H humidity in %, D LFSR digest
// (generator 0x98, key 0x3e) of the five bytes before it, XOR 0x64.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned MESSAGE_BITS = 48;

int ambient_weather_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    uint8_t b[6];
    bitbuffer_extract_bytes(bits, row, start, b, MESSAGE_BITS);

    int expected = b[5];
    int calculated = lfsr_digest8(b, 5, 0x98, 0x3e) ^ 0x64;
    if (expected != calculated) {
        decoder_logf_bitrow(decoder, 1, __func__, b, MESSAGE_BITS, "Checksum error, expected: %02x calculated: %02x",
                expected, calculated);
        return DECODE_FAIL_MIC;
    }

    int temp_raw = ((b[2] & 0x0f) << 8) | b[3];
    float temp_f = (temp_raw - 400) * 0.1f;
    int humidity = b[4];
    if (humidity > 100) {
        decoder_logf_bitrow(decoder, 1, __func__, b, MESSAGE_BITS, "Humidity failed sanity check 0x%02x", humidity);
        return DECODE_FAIL_SANITY;
    }
    if (temp_f < -40 || temp_f > 140) {
        decoder_logf_bitrow(decoder, 1, __func__, b, MESSAGE_BITS, "Temperature failed sanity check 0x%03x", temp_raw);
        return DECODE_FAIL_SANITY;
    }

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Ambientweather-F007TH",
            "id",            "House Code",  VT_INT,    b[1],
            "channel",       "Channel",     VT_INT,    ((b[2] >> 4) & 0x07) + 1,
            "battery_ok",    "Battery",     VT_INT,    (b[2] & 0x80) == 0,
            "temperature_F", "Temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, static_cast<double>(temp_f),
            "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// One record per transmission: the first good copy is reported.
int ambient_weather_callback(r_decoder *decoder, bitbuffer *bits)
{
    // The first 12 bits of 01 45 and of fd 45; the message starts 8 bits in.
    static const uint8_t sync_plain[] = {0x01, 0x40};
    static const uint8_t sync_late[] = {0xfd, 0x40};
    struct {
        const uint8_t *pattern;
        unsigned step; // how far on to search for the next copy
    } const syncs[] = {{sync_plain, 16}, {sync_late, 15}};

    int ret = DECODE_FAIL_OTHER;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        for (auto const &sync : syncs) {
            unsigned pos = 0;
            while ((pos = bitbuffer_search(bits, row, pos, sync.pattern, 12)) + MESSAGE_BITS + 8 <= row_bits) {
                ret = ambient_weather_decode(decoder, bits, row, pos + 8);
                if (ret > 0)
                    return ret;
                pos += sync.step;
            }
        }
    }
    return ret;
}

constexpr const char *ambient_weather_output_fields[] = {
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

extern const r_decoder ambient_weather = {
        .name = "Ambient Weather F007TH, TFA 30.3208.02, SwitchDocLabs F016TH temperature sensor",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 500,
        .long_us = 0,
        .reset_us = 2400,
        .decode_cb = &ambient_weather_callback,
        .fields = ambient_weather_output_fields,
};
