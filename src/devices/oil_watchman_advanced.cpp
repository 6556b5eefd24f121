// Watchman Sonic Advanced and Plus oil tank monitors, FSK at 500 us per
// bit, NRZ. The message follows the sync aa aa aa 2d d4 and is 19 bytes
// long, counted from the three fixed bytes after the sync:
//
//     0E 04 01 II II II xx TT xx xx DD xx xx xx xx xx xx KK KK
//
// I id, T the temperature in 0.5 C offset by
// 36 C, D the distance to the oil surface in cm, K the CRC-16 of polynomial
// 0x8005, init 0, over the bytes before it (so the CRC of all 19 is 0);
// x unknown.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t WATCHMAN_ADVANCED_SYNC[] = {0xAA, 0xAA, 0xAA, 0x2D, 0xD4, 0x0E, 0x04, 0x01};
constexpr unsigned WATCHMAN_ADVANCED_SYNC_BITS = 64;
// the data starts with the last three sync bytes
constexpr unsigned WATCHMAN_ADVANCED_DATA_AT = 40;
constexpr unsigned WATCHMAN_ADVANCED_BYTES = 19;

int oil_watchman_advanced_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    int events = 0;
    unsigned pos = 0;
    for (;;) {
        pos = bitbuffer_search(bits, 0, pos, WATCHMAN_ADVANCED_SYNC, WATCHMAN_ADVANCED_SYNC_BITS);
        if (pos >= len)
            return events;
        // a message cut off by the row's end is not read past it
        if (len - pos < WATCHMAN_ADVANCED_DATA_AT + WATCHMAN_ADVANCED_BYTES * 8)
            return events > 0 ? events : DECODE_ABORT_LENGTH;

        uint8_t d[WATCHMAN_ADVANCED_BYTES];
        bitbuffer_extract_bytes(bits, 0, pos + WATCHMAN_ADVANCED_DATA_AT, d, WATCHMAN_ADVANCED_BYTES * 8);
        if (crc16(d, WATCHMAN_ADVANCED_BYTES, 0x8005, 0) != 0)
            return events > 0 ? events : DECODE_FAIL_MIC;

        int id = (d[3] << 16) | (d[4] << 8) | d[5];
        // whole degrees, truncated toward zero
        int temperature = (d[7] - 72) / 2;
        data_record *data = data_make(
                "model",         "Model",       VT_STRING, "Oil-SonicAdv",
                "id",            "ID",          VT_FORMAT, "%08d", VT_INT, id,
                "temperature_C", "Temperature", VT_DOUBLE, static_cast<double>(temperature),
                "depth_cm",      "Depth",       VT_INT,    d[10],
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        ++events;
        pos += WATCHMAN_ADVANCED_DATA_AT + 152;
    }
}

constexpr const char *oil_watchman_advanced_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "depth_cm",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder oil_watchman_advanced = {
        .name = "Watchman Sonic Advanced / Plus",
        .modulation = FSK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 9000,
        .decode_cb = &oil_watchman_advanced_decode,
        .fields = oil_watchman_advanced_output_fields,
};
