// Watchman Sonic, Apollo Ultrasonic and Beckett Rocket oil tank monitors,
// FSK at 1000 us per half-bit, Manchester coded. Each message follows the
// raw bits 111000 and decodes to 8 bytes:
//
//     II II II II FF TT DD KK
//
// I id, F flags (bit 0: binding), T the top two depth bits below a 6-bit
// temperature reading t (about (145 - 5 t) / 3 C), D the distance to the oil
// surface in cm or, while binding, the binding countdown, K the reflected
// CRC-8 of polynomial 0x31, init 0, over the seven bytes before it. Two raw
// bits that repeat the last data bit close the message.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t WATCHMAN_SYNC[] = {0xE0}; // only its first 6 bits
constexpr unsigned WATCHMAN_SYNC_BITS = 6;

int oil_watchman_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    int events = 0;
    unsigned pos = 0;
    while ((pos = bitbuffer_search(bits, 0, pos, WATCHMAN_SYNC, WATCHMAN_SYNC_BITS)) + 136 <= len) {
        bitbuffer packet;
        bitbuffer_clear(&packet);
        pos = bitbuffer_manchester_decode(bits, 0, pos + WATCHMAN_SYNC_BITS, &packet, 64);
        if (packet.bits_per_row[0] < 64)
            continue;
        const uint8_t *d = packet.row_data[0];

        // the postamble repeats the last data bit twice
        int last = d[7] & 1;
        if (bitbuffer_get_bit(bits, 0, pos) != last || bitbuffer_get_bit(bits, 0, pos + 1) != last)
            continue;
        if (crc8le(d, 7, 0x31, 0) != d[7])
            continue;

        int id = static_cast<int>((static_cast<unsigned>(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3]);
        bool binding = d[4] & 1;
        int maybetemp = d[5] >> 2;
        double temperature = (145 - 5 * maybetemp) / 3.0;
        int binding_countdown = binding ? d[6] : 0;
        int depth = binding ? 0 : ((d[5] & 0x03) << 8) | d[6];

        data_record *data = data_make(
                "model",             "", VT_STRING, "Oil-SonicSmart",
                "id",                "", VT_FORMAT, "%06x", VT_INT, id,
                "flags",             "", VT_FORMAT, "%02x", VT_INT, d[4],
                "maybetemp",         "", VT_INT,    maybetemp,
                "temperature_C",     "", VT_DOUBLE, temperature,
                "binding_countdown", "", VT_INT,    binding_countdown,
                "depth_cm",          "", VT_INT,    depth,
                nullptr);
        decoder_output_data(decoder, data);
        ++events;
    }
    return events;
}

constexpr const char *oil_watchman_output_fields[] = {
        "model",
        "id",
        "flags",
        "maybetemp",
        "temperature_C",
        "binding_countdown",
        "depth_cm",
        nullptr,
};

} // namespace

extern const r_decoder oil_watchman = {
        .name = "Watchman Sonic / Apollo Ultrasonic / Beckett Rocket oil tank monitor",
        .modulation = FSK_PCM,
        .short_us = 1000,
        .long_us = 1000,
        .reset_us = 4000,
        .decode_cb = &oil_watchman_decode,
        .fields = oil_watchman_output_fields,
};
