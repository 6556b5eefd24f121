// Kia tyre pressure sensors, FSK at 433.92 MHz, Manchester coded with 50 us
// half-bits (10 kbit/s), so the receiver needs a sample rate of 1 MHz.
//
// Each burst follows the pattern ed 71 (16 bits) and gives at least 69 bits:
//
//     UUUUPPPP PPPPTTTT TTTTIIII IIIIIIII IIIIIIII IIIIIIII IIIIxxxx uuuuuuuu CCCCC
//
// U unknown; P pressure in 0.2 PSI; T temperature in C offset by 50; I
// 32-bit id; x unused; u unknown; C the top five bits of the last byte: the
// CRC-8 (poly 0x07, init 0x76) of the first eight bytes must equal that byte
// with its low three bits cleared.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t KIA_PREAMBLE[] = {0xed, 0x71};

int tpms_kia_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    unsigned end = bitbuffer_manchester_decode(bits, row, start, &packet, 138);
    if (end - start < 138)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = packet.row_data[0];
    if (crc8(b, 8, 0x07, 0x76) != (b[8] & 0xf8))
        return DECODE_FAIL_MIC;

    char id[9];
    snprintf(id, sizeof id, "%08x",
            static_cast<unsigned>(b[2] & 0x0f) << 28 | b[3] << 20 | b[4] << 12 | b[5] << 4 | b[6] >> 4);
    char unknown1[3];
    snprintf(unknown1, sizeof unknown1, "%02x", b[0] >> 4);
    char unknown2[4];
    snprintf(unknown2, sizeof unknown2, "%03x", b[7]);
    double pressure = (((b[0] << 4) | (b[1] >> 4)) & 0xff) / 5.0;
    double temperature = (((b[1] << 4) | (b[2] >> 4)) & 0xff) - 50;
    char raw[19];
    for (unsigned i = 0; i < 9; ++i)
        snprintf(raw + 2 * i, sizeof raw - 2 * i, "%02x", b[i]);

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Kia",
            "type",          "",            VT_STRING, "TPMS",
            "id",            "",            VT_STRING, id,
            "unknown1",      "",            VT_STRING, unknown1,
            "unknown2",      "",            VT_STRING, unknown2,
            "pressure_PSI",  "pressure",    VT_FORMAT, "%.1f PSI", VT_DOUBLE, pressure,
            "temperature_C", "temperature", VT_FORMAT, "%.0f C",   VT_DOUBLE, temperature,
            "raw",           "",            VT_STRING, raw,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_kia_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = KIA_PREAMBLE,
            .preamble_bits = 16,
            .needed_bits = 154,
            .payload_offset = 16,
            .next_search = 2,
            .every_row = false,
            .decode_burst = &tpms_kia_decode,
    };
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_kia_output_fields[] = {
        "model",
        "type",
        "id",
        "unknown1",
        "unknown2",
        "pressure_PSI",
        "temperature_C",
        "raw",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_kia = {
        .name = "Kia TPMS (-s 1000k)",
        .modulation = FSK_PCM,
        .short_us = 50,
        .long_us = 50,
        .reset_us = 200,
        .decode_cb = &tpms_kia_callback,
        .fields = tpms_kia_output_fields,
};
