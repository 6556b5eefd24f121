// Renault tyre pressure sensors (VDO), FSK at 433.92 MHz, Manchester coded
// with 52 us half-bits. The slicer's reading is inverted.
//
// Each burst follows the pattern aa a9 (16 bits, after inversion) and holds
// 9 bytes:
//
//     FFFFFFPP PPPPPPPP TTTTTTTT IIIIIIII IIIIIIII IIIIIIII ???????? ???????? CCCCCCCC
//
// F flags; P 10-bit pressure in 0.75 kPa; T temperature in C offset by 30;
// I 24-bit id, least significant byte first; ? unknown; C CRC-8 (poly
// 0x07, init 0) of the first eight bytes.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t RENAULT_PREAMBLE[] = {0xaa, 0xa9};

int tpms_renault_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, row, start, &packet, 160);
    if (packet.bits_per_row[0] < 72)
        return 0;

    const uint8_t *b = packet.row_data[0];
    if (crc8(b, 8, 0x07, 0x00) != b[8])
        return 0;

    char id[7];
    snprintf(id, sizeof id, "%06x", b[5] << 16 | b[4] << 8 | b[3]);
    char flags[3];
    snprintf(flags, sizeof flags, "%02x", b[0] >> 2);
    double pressure = (((b[0] << 8) & 0x300) | b[1]) * 0.75;
    double temperature = b[2] - 30;

    data_record *data = data_make(
            "model",         "",          VT_STRING, "Renault",
            "type",          "",          VT_STRING, "TPMS",
            "id",            "",          VT_STRING, id,
            "flags",         "",          VT_STRING, flags,
            "pressure_kPa",  "",          VT_FORMAT, "%.1f kPa", VT_DOUBLE, pressure,
            "temperature_C", "",          VT_FORMAT, "%.0f C",   VT_DOUBLE, temperature,
            "mic",           "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_renault_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = RENAULT_PREAMBLE,
            .preamble_bits = 16,
            .needed_bits = 160,
            .payload_offset = 16,
            .next_search = 15,
            .every_row = true,
            .decode_burst = &tpms_renault_decode,
    };
    bitbuffer_invert(bits);
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_renault_output_fields[] = {
        "model",
        "type",
        "id",
        "flags",
        "pressure_kPa",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_renault = {
        .name = "Renault TPMS",
        .modulation = FSK_PCM,
        .short_us = 52,
        .long_us = 52,
        .reset_us = 150,
        .decode_cb = &tpms_renault_callback,
        .fields = tpms_renault_output_fields,
};
