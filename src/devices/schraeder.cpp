// Schrader tyre pressure sensors, OOK at 315 or 433.92 MHz.
//
// First generation, Manchester coded with 120 us half-bits, 68 bits: four
// leading bits (the slicer's zero bit among them), then eight bytes
//
//     xxxxFFFF FFFFIIII IIIIIIII IIIIIIII IIIIIIII PPPPPPPP TTTTTTTT CCCCCCCC
//
// x unused; F flags; I 28-bit id; P pressure in 2.5 kPa; T temperature in
// C offset by 50; C CRC-8 (poly 0x07, init 0xf0) of the first seven bytes.
//
// EG53MA4 (and PA66GF35), Manchester coded with 123 us half-bits, 120 bits:
// 40 leading bits, then ten bytes
//
//     FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF IIIIIIII IIIIIIII IIIIIIII PPPPPPPP TTTTTTTT SSSSSSSS
//
// F flags, I 24-bit id, P pressure in 2.5 kPa, T temperature in F, S the
// byte sum of the nine bytes before it.
//
// SMD3MA4 (Subaru) and 3039 (Infiniti, Nissan, Renault), pulse code with
// 120 us bits: the preamble f5 55 55 55 e, then 37 Manchester coded bits,
// inverted:
//
//     FFFIIIII IIIIIIII IIIIIIII IIIPPPPP PPPpc
//
// F flags, I 24-bit id, P pressure in 0.2 PSI, p and c a parity and a
// check bit whose rule is not known; they are only logged, so the message
// has no integrity check but its preamble and Manchester code.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int schraeder_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->bits_per_row[0] != 68)
        return DECODE_ABORT_LENGTH;

    uint8_t b[8];
    bitbuffer_extract_bytes(bits, 0, 4, b, 64);
    if (crc8(b, 7, 0x07, 0xf0) != b[7])
        return DECODE_FAIL_MIC;

    char flags[3];
    snprintf(flags, sizeof flags, "%02x", ((b[0] & 0x0f) << 4) | (b[1] >> 4));
    char id[8];
    snprintf(id, sizeof id, "%07X", (b[1] & 0x0f) << 24 | b[2] << 16 | b[3] << 8 | b[4]);
    double pressure = b[5] * 2.5;
    double temperature = b[6] - 50;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Schrader",
            "type",          "",            VT_STRING, "TPMS",
            "flags",         "",            VT_STRING, flags,
            "id",            "ID",          VT_STRING, id,
            "pressure_kPa",  "Pressure",    VT_FORMAT, "%.1f kPa", VT_DOUBLE, pressure,
            "temperature_C", "Temperature", VT_FORMAT, "%.0f C",   VT_DOUBLE, temperature,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int schrader_EG53MA4_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->bits_per_row[0] != 120)
        return DECODE_ABORT_LENGTH;

    uint8_t b[10];
    bitbuffer_extract_bytes(bits, 0, 40, b, 80);
    if ((b[1] | b[2] | b[4] | b[5] | b[7] | b[8]) == 0) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00");
        return DECODE_FAIL_SANITY;
    }
    if ((add_bytes(b, 9) & 0xff) != b[9])
        return DECODE_FAIL_MIC;

    char flags[9];
    snprintf(flags, sizeof flags, "%08x", static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    char id[7];
    snprintf(id, sizeof id, "%06X", b[4] << 16 | b[5] << 8 | b[6]);
    double pressure = b[7] * 2.5;
    double temperature = b[8];

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Schrader-EG53MA4",
            "type",          "",            VT_STRING, "TPMS",
            "flags",         "",            VT_STRING, flags,
            "id",            "ID",          VT_STRING, id,
            "pressure_kPa",  "Pressure",    VT_FORMAT, "%.1f kPa", VT_DOUBLE, pressure,
            "temperature_F", "Temperature", VT_FORMAT, "%.1f F",   VT_DOUBLE, temperature,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr uint8_t SMD3MA4_PREAMBLE[] = {0xf5, 0x55, 0x55, 0x55, 0xe0};

int schrader_SMD3MA4_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 110 || len > 117)
        return DECODE_ABORT_LENGTH;

    const uint8_t *row = bits->row_data[0];
    for (unsigned i = 0; i < 4; ++i) {
        if (row[i] != SMD3MA4_PREAMBLE[i])
            return DECODE_FAIL_SANITY;
    }
    if ((row[4] & 0xf0) != SMD3MA4_PREAMBLE[4])
        return DECODE_FAIL_SANITY;

    // the 37 data bits take exactly the 74 half-bits up to bit 110
    bitbuffer packet;
    bitbuffer_clear(&packet);
    if (bitbuffer_manchester_decode(bits, 0, 36, &packet, 37) != 110) {
        decoder_log(decoder, 2, __func__, "invalid Manchester data");
        return DECODE_FAIL_MIC;
    }
    bitbuffer_invert(&packet);
    const uint8_t *b = packet.row_data[0];

    int x = xor_bytes(b, 4);
    int y = (x & 0x0f) ^ ((x ^ (b[4] & 0xe0)) >> 4);
    int z = (y >> 2) ^ (y & 0x03);
    decoder_logf_bitbuffer(decoder, 3, __func__, &packet, "Parity: %d%d Check: %d%d",
            z >> 1, z & 1, (b[4] >> 4) & 1, (b[4] >> 3) & 1);

    int flags = b[0] >> 5;
    int id = (b[0] & 0x1f) << 19 | b[1] << 11 | b[2] << 3 | b[3] >> 5;
    int pressure_raw = (b[3] & 0x1f) << 3 | b[4] >> 5;
    if (flags == 0 && id == 0 && pressure_raw == 0) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00");
        return DECODE_FAIL_SANITY;
    }

    char id_str[7];
    snprintf(id_str, sizeof id_str, "%06X", id);

    data_record *data = data_make(
            "model",        "",         VT_STRING, "Schrader-SMD3MA4",
            "type",         "",         VT_STRING, "TPMS",
            "flags",        "",         VT_INT,    flags,
            "id",           "ID",       VT_STRING, id_str,
            "pressure_PSI", "Pressure", VT_FORMAT, "%.1f PSI", VT_DOUBLE, pressure_raw * 0.2,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *schraeder_output_fields[] = {
        "model",
        "type",
        "id",
        "flags",
        "pressure_kPa",
        "temperature_C",
        "mic",
        nullptr,
};

constexpr const char *schrader_EG53MA4_output_fields[] = {
        "model",
        "type",
        "id",
        "flags",
        "pressure_kPa",
        "temperature_F",
        "mic",
        nullptr,
};

constexpr const char *schrader_SMD3MA4_output_fields[] = {
        "model",
        "type",
        "id",
        "flags",
        "pressure_PSI",
        nullptr,
};

} // namespace

extern const r_decoder schraeder = {
        .name = "Schrader TPMS",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 120,
        .long_us = 0,
        .reset_us = 480,
        .decode_cb = &schraeder_decode,
        .fields = schraeder_output_fields,
};

extern const r_decoder schrader_EG53MA4 = {
        .name = "Schrader TPMS EG53MA4, PA66GF35",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 123,
        .long_us = 0,
        .reset_us = 300,
        .decode_cb = &schrader_EG53MA4_decode,
        .fields = schrader_EG53MA4_output_fields,
};

extern const r_decoder schrader_SMD3MA4 = {
        .name = "Schrader TPMS SMD3MA4 (Subaru) 3039 (Infiniti, Nissan, Renault)",
        .modulation = OOK_PCM,
        .short_us = 120,
        .long_us = 120,
        .reset_us = 480,
        .decode_cb = &schrader_SMD3MA4_decode,
        .fields = schrader_SMD3MA4_output_fields,
};
