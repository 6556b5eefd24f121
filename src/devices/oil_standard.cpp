// Ultrasonic oil tank level sensors ("STANDARD" family), sent as FSK or as
// OOK at 500 us per half-bit, Manchester coded. Each message follows the
// raw sync 55 5d or 55 62 (its last two bits are the first Manchester
// pair) and decodes to 32 to 40 bits:
//
//     II II FF DD [x]
//
// I id, F flags (bit 0: binding, bit 1: the ninth depth bit, bit 3: alarm),
// D the distance to the oil surface in cm or, while binding, the binding
// countdown, x up to 8 more bits of unknown meaning, which read as a byte
// must be 0 or 1. There is no check beyond the sync and the Manchester code.
#include <cstdint>
#include <initializer_list>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr uint8_t OIL_STANDARD_SYNC_A[] = {0x55, 0x5D};
constexpr uint8_t OIL_STANDARD_SYNC_B[] = {0x55, 0x62};

// Decodes one candidate whose Manchester data starts at bit `start` of row
// 0; returns 1 after emitting a record, else 0.
int oil_standard_decode(r_decoder *decoder, bitbuffer *bits, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, 0, start, &packet, 41);
    unsigned count = packet.bits_per_row[0];
    const uint8_t *d = packet.row_data[0];
    if (count < 32 || count > 40 || d[4] > 1)
        return 0;

    int flags = d[2] & 0xF5;
    int alarm = (d[2] >> 3) & 1;
    bool binding = d[2] & 1;
    int binding_countdown = binding ? d[3] : 0;
    int depth = binding ? 0 : d[3] + ((d[2] & 0x02) << 7);

    data_record *data = data_make(
            "model",             "", VT_STRING, "Oil-SonicStd",
            "id",                "", VT_FORMAT, "%04x", VT_INT, (d[0] << 8) | d[1],
            "flags",             "", VT_FORMAT, "%02x", VT_INT, flags,
            "alarm",             "", VT_INT,    alarm,
            "binding_countdown", "", VT_INT,    binding_countdown,
            "depth_cm",          "", VT_INT,    depth,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int oil_standard_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    int events = 0;
    for (const uint8_t *sync : {OIL_STANDARD_SYNC_A, OIL_STANDARD_SYNC_B}) {
        unsigned pos = 0;
        while ((pos = bitbuffer_search(bits, 0, pos, sync, 16)) + 78 <= len) {
            events += oil_standard_decode(decoder, bits, pos + 14);
            pos += 2;
        }
    }
    return events;
}

constexpr const char *oil_standard_output_fields[] = {
        "model",
        "id",
        "flags",
        "alarm",
        "binding_countdown",
        "depth_cm",
        nullptr,
};

} // namespace

extern const r_decoder oil_standard_ask = {
        .name = "Oil Ultrasonic STANDARD ASK",
        .modulation = OOK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 2000,
        .decode_cb = &oil_standard_callback,
        .fields = oil_standard_output_fields,
};

extern const r_decoder oil_standard = {
        .name = "Oil Ultrasonic STANDARD FSK",
        .modulation = FSK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 2000,
        .decode_cb = &oil_standard_callback,
        .fields = oil_standard_output_fields,
};
