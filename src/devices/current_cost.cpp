// CurrentCost energy monitor transmitters: clamp meters with up to three
// power readings and pulse counters, FSK at 250 us per half-bit, Manchester
// coded and sent inverted. Two generations are told apart by their
// preamble: 55 55 55 55 a4 57 for the EnviR family, the 45 bits of cc cc cc
// ce 91 5d for the older TX family; the Manchester data starts on the last
// preamble bit (EnviR) or right after it (TX).
//
// Meter message:
//
//     0I II PA AA PB BB PC CC
//
// 0 the type nibble 0, I the 12-bit device id, then three readings A, B, C
// of 15 bits in watts, each valid when its flag P (the top bit) is set.
//
// Counter message:
//
//     4I II xx SS CC CC CC CC
//
// 4 the type nibble 4, I the device id, S the sensor id, C the 32-bit pulse
// count. The messages carry no check beyond the preamble and the
// Manchester code.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr uint8_t ENVIR_PREAMBLE[] = {0x55, 0x55, 0x55, 0x55, 0xA4, 0x57};
constexpr uint8_t TX_PREAMBLE[] = {0xCC, 0xCC, 0xCC, 0xCE, 0x91, 0x5D};

int current_cost_power(const uint8_t *pair)
{
    return (pair[0] & 0x80) ? ((pair[0] & 0x7F) << 8) | pair[1] : 0;
}

int current_cost_decode(r_decoder *decoder, bitbuffer *bits)
{
    bitbuffer_invert(bits);
    unsigned len = bits->bits_per_row[0];

    bool envir = false;
    unsigned start;
    unsigned pos = bitbuffer_search(bits, 0, 0, ENVIR_PREAMBLE, 48);
    if (pos < len && len - pos >= 159) {
        envir = true;
        start = pos + 47;
    } else {
        pos = bitbuffer_search(bits, 0, 0, TX_PREAMBLE, 45);
        if (pos >= len || len - pos < 157)
            return DECODE_ABORT_EARLY;
        start = pos + 45;
    }

    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, 0, start, &packet, 0);
    if (packet.bits_per_row[0] < 64)
        return DECODE_ABORT_EARLY;
    const uint8_t *d = packet.row_data[0];

    int id = ((d[0] & 0x0F) << 8) | d[1];
    data_record *data;
    if (d[0] < 16) {
        data = data_make(
                "model",    "",          VT_STRING, envir ? "CurrentCost-EnviR" : "CurrentCost-TX",
                "id",       "Device Id", VT_FORMAT, "%d", VT_INT, id,
                "power0_W", "Power 0",   VT_FORMAT, "%d W", VT_INT, current_cost_power(&d[2]),
                "power1_W", "Power 1",   VT_FORMAT, "%d W", VT_INT, current_cost_power(&d[4]),
                "power2_W", "Power 2",   VT_FORMAT, "%d W", VT_INT, current_cost_power(&d[6]),
                nullptr);
    } else if (d[0] >= 64 && d[0] <= 79) {
        int count = static_cast<int>((static_cast<unsigned>(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7]);
        data = data_make(
                "model",   "",          VT_STRING, envir ? "CurrentCost-EnviRCounter" : "CurrentCost-Counter",
                "subtype", "Sensor Id", VT_FORMAT, "%d", VT_INT, d[3],
                "id",      "Device Id", VT_FORMAT, "%d", VT_INT, id,
                "power0",  "Counter",   VT_FORMAT, "%d", VT_INT, count,
                nullptr);
    } else {
        return 0;
    }
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *current_cost_output_fields[] = {
        "model",
        "id",
        "subtype",
        "power0_W",
        "power1_W",
        "power2_W",
        "power0",
        nullptr,
};

} // namespace

extern const r_decoder current_cost = {
        .name = "CurrentCost Current Sensor",
        .modulation = FSK_PCM,
        .short_us = 250,
        .long_us = 250,
        .reset_us = 8000,
        .decode_cb = &current_cost_decode,
        .fields = current_cost_output_fields,
};
