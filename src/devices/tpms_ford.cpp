// Ford tyre pressure sensors, FSK at 315 or 433.92 MHz, Manchester coded
// with 52 us half-bits. The slicer's reading is inverted.
//
// Each burst follows the pattern aa a9 (16 bits, after inversion) and holds
// 8 bytes:
//
//     IIIIIIII IIIIIIII IIIIIIII IIIIIIII PPPPPPPP TTTTTTTT FFFFFFFF CCCCCCCC
//
// I 32-bit id; P pressure in 0.25 PSI, with its ninth bit in bit 5 of F;
// T temperature in C offset by 56, valid when its top bit is clear; F flags:
// the bits under 0x4c give the mode (0x08 learn, 0x44 moving, 0x04 at rest),
// the bits under 0x90 and an unknown mode are reported as they are; C the
// byte sum of the first seven bytes.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t FORD_PREAMBLE[] = {0xaa, 0xa9};

int tpms_ford_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, row, start, &packet, 160);
    if (packet.bits_per_row[0] < 64)
        return 0;

    const uint8_t *b = packet.row_data[0];
    if ((add_bytes(b, 7) & 0xff) != b[7])
        return 0;

    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    char code[7];
    snprintf(code, sizeof code, "%06x", b[4] << 16 | b[5] << 8 | b[6]);

    double pressure = (((b[6] << 3) & 0x100) | b[4]) * 0.25;
    bool has_temperature = (b[5] & 0x80) == 0;
    double temperature = b[5] - 56;

    int mode = b[6] & 0x4c;
    int learn = mode == 0x08;
    int moving = mode == 0x44;
    int unknown = b[6] & 0x90;
    if (mode != 0x04 && mode != 0x08 && mode != 0x44)
        unknown |= mode;
    char unknown_str[3];
    snprintf(unknown_str, sizeof unknown_str, "%02x", unknown);
    char unknown_3[2];
    snprintf(unknown_3, sizeof unknown_3, "%01x", b[6] & 0x03);

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Ford",
            "type",          "",            VT_STRING, "TPMS",
            "id",            "",            VT_STRING, id,
            "pressure_PSI",  "Pressure",    VT_FORMAT, "%.2f PSI", VT_DOUBLE, pressure,
            "temperature_C", "Temperature", VT_COND,   has_temperature, VT_FORMAT, "%.1f C", VT_DOUBLE, temperature,
            "moving",        "Moving",      VT_INT,    moving,
            "learn",         "Learn",       VT_INT,    learn,
            "code",          "",            VT_STRING, code,
            "unknown",       "",            VT_STRING, unknown_str,
            "unknown_3",     "",            VT_STRING, unknown_3,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_ford_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = FORD_PREAMBLE,
            .preamble_bits = 16,
            .needed_bits = 144,
            .payload_offset = 16,
            .next_search = 15,
            .every_row = true,
            .decode_burst = &tpms_ford_decode,
    };
    bitbuffer_invert(bits);
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_ford_output_fields[] = {
        "model",
        "type",
        "id",
        "flags",
        "pressure_PSI",
        "temperature_C",
        "moving",
        "learn",
        "code",
        "unknown",
        "unknown_3",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_ford = {
        .name = "Ford TPMS",
        .modulation = FSK_PCM,
        .short_us = 52,
        .long_us = 52,
        .reset_us = 150,
        .decode_cb = &tpms_ford_callback,
        .fields = tpms_ford_output_fields,
};
