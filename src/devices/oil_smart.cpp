// Ultrasonic oil tank level sensors ("SMART" family), FSK at 500 us per
// half-bit, Manchester coded. Each message follows the raw sync 55 58 and
// decodes to 8 bytes:
//
//     55 58 II II U1 U2 DD KK
//
// 55 58 the sync again, now as data, I id, U1 and U2 unknown, D the
// distance from the sensor to the oil surface in cm, K the reflected CRC-8
// of polynomial 0x31, init 0, over the seven bytes before it (so the CRC of
// all eight is 0). A transmission repeats the message; every good copy is
// reported.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t OIL_SMART_SYNC[] = {0x55, 0x58};

// Decodes one candidate whose Manchester data starts at bit `start` of row
// 0; returns 1 after emitting a record, else 0.
int oil_smart_decode(r_decoder *decoder, bitbuffer *bits, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, 0, start, &packet, 64);
    if (packet.bits_per_row[0] < 64)
        return 0;
    const uint8_t *d = packet.row_data[0];

    if (d[0] != 0x55 || d[1] != 0x58) {
        decoder_log(decoder, 2, __func__, "Couldn't find preamble");
        return 0;
    }
    if (crc8le(d, 8, 0x31, 0) != 0) {
        decoder_log(decoder, 2, __func__, "CRC8 fail");
        return 0;
    }

    data_record *data = data_make(
            "model",     "",          VT_STRING, "Oil-Ultrasonic",
            "id",        "",          VT_FORMAT, "%04x", VT_INT, (d[2] << 8) | d[3],
            "depth_cm",  "Depth",     VT_INT,    d[6],
            "unknown_1", "Unknown 1", VT_FORMAT, "%02x", VT_INT, d[4],
            "unknown_2", "Unknown 2", VT_FORMAT, "%02x", VT_INT, d[5],
            "mic",       "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int oil_smart_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    int events = 0;
    unsigned pos = 0;
    while ((pos = bitbuffer_search(bits, 0, pos, OIL_SMART_SYNC, 16)) + 128 <= len) {
        events += oil_smart_decode(decoder, bits, pos + 16);
        pos += 2;
    }
    return events;
}

constexpr const char *oil_smart_output_fields[] = {
        "model",
        "id",
        "depth_cm",
        "unknown_1",
        "unknown_2",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder oil_smart = {
        .name = "Oil Ultrasonic SMART FSK",
        .modulation = FSK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 2000,
        .decode_cb = &oil_smart_callback,
        .fields = oil_smart_output_fields,
};
