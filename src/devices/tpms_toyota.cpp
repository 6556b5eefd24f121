// Toyota tyre pressure sensors (PMV-C210 and relatives), FSK at 315 or
// 433.92 MHz, differential Manchester coded with 52 us half-bits.
//
// Each burst starts with the pattern a9 e (12 bits); the differential
// Manchester data begin on the preamble's last bit and give 72 bits:
//
//     IIIIIIII IIIIIIII IIIIIIII IIIIIIII SPPPPPPP PTTTTTTT TSSSSSSS pppppppp CCCCCCCC
//
// I 32-bit id; P pressure in 0.25 PSI offset by 7 PSI; T temperature in C
// offset by 40; S status bits; p the pressure again, inverted; C CRC-8
// (poly 0x07, init 0x80) of the first eight bytes. A package often holds
// several bursts, each reported.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t TOYOTA_PREAMBLE[] = {0xa9, 0xe0};

int tpms_toyota_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    unsigned end = bitbuffer_differential_manchester_decode(bits, row, start, &packet, 80);
    if (end - start < 144)
        return 0;

    const uint8_t *b = packet.row_data[0];
    if (crc8(b, 8, 0x07, 0x80) != b[8])
        return 0;

    int pressure = ((b[4] << 1) & 0xfe) | (b[5] >> 7);
    int pressure_copy = b[7] ^ 0xff;
    if (pressure != pressure_copy) {
        decoder_logf(decoder, 1, __func__, "Toyota TPMS pressure check error: %02x vs %02x", pressure, pressure_copy);
        return 0;
    }

    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    int status = (b[4] & 0x80) | (b[6] & 0x7f);
    int temperature = (((b[5] << 1) & 0xfe) | (b[6] >> 7)) - 40;

    data_record *data = data_make(
            "model",         "",          VT_STRING, "Toyota",
            "type",          "",          VT_STRING, "TPMS",
            "id",            "",          VT_STRING, id,
            "status",        "",          VT_INT,    status,
            "pressure_PSI",  "",          VT_DOUBLE, pressure * 0.25 - 7.0,
            "temperature_C", "",          VT_DOUBLE, static_cast<double>(temperature),
            "mic",           "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_toyota_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = TOYOTA_PREAMBLE,
            .preamble_bits = 12,
            .needed_bits = 156,
            .payload_offset = 11,
            .next_search = 2,
            .every_row = false,
            .decode_burst = &tpms_toyota_decode,
    };
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_toyota_output_fields[] = {
        "model",
        "type",
        "id",
        "status",
        "pressure_PSI",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_toyota = {
        .name = "Toyota TPMS",
        .modulation = FSK_PCM,
        .short_us = 52,
        .long_us = 52,
        .reset_us = 150,
        .decode_cb = &tpms_toyota_callback,
        .fields = tpms_toyota_output_fields,
};
