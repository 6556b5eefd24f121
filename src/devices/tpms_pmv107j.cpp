// PMV-107J tyre pressure sensors (Toyota, Lexus), FSK at 315 MHz,
// differential Manchester coded with 100 us half-bits.
//
// Each burst follows the pattern 111110 (6 bits) and gives 66 data bits:
//
//     II IIIIIIII IIIIIIII IIIIIIII IIBCCxxF PPPPPPPP pppppppp TTTTTTTT KKKKKKKK
//
// I 28-bit id; B battery low; C counter; x unknown; F failure flag; P
// pressure in 2.48 kPa offset by 40 counts; p the pressure again, inverted;
// T temperature in C offset by 40; K CRC-8 (poly 0x13, init 0) of the bytes
// before it. The two leading id bits are realigned into a byte of their
// own, so the message is checked as nine bytes.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t PMV107J_PREAMBLE[] = {0xf8};

int tpms_pmv107j_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    unsigned end = bitbuffer_differential_manchester_decode(bits, row, start, &packet, 70);
    if (end - start < 134)
        return 0;
    decoder_log_bitbuffer(decoder, 2, __func__, &packet, "Decoded");

    uint8_t b[9];
    b[0] = packet.row_data[0][0] >> 6;
    bitbuffer_extract_bytes(&packet, 0, 2, b + 1, 64);
    decoder_log_bitrow(decoder, 2, __func__, b, 72, "Realigned");

    if (crc8(b, 8, 0x13, 0x00) != b[8])
        return 0;
    int pressure_copy = b[6] ^ 0xff;
    if (b[5] != pressure_copy) {
        decoder_logf(decoder, 1, __func__, "Toyota TPMS pressure check error: %02x vs %02x", b[5], pressure_copy);
        return 0;
    }

    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(b[0] << 26 | b[1] << 18 | b[2] << 10 | b[3] << 2 | b[4] >> 6));
    int status = b[4] & 0x3f;
    int battery_ok = (b[4] & 0x20) == 0;
    int counter = (b[4] >> 3) & 0x03;
    int failed = b[4] & 0x01;
    double pressure = (b[5] - 40) * 2.48;
    double temperature = b[7] - 40;

    data_record *data = data_make(
            "model",         "",          VT_STRING, "PMV-107J",
            "type",          "",          VT_STRING, "TPMS",
            "id",            "",          VT_STRING, id,
            "status",        "",          VT_INT,    status,
            "battery_ok",    "",          VT_INT,    battery_ok,
            "counter",       "",          VT_INT,    counter,
            "failed",        "",          VT_STRING, failed ? "FAIL" : "OK",
            "pressure_kPa",  "",          VT_DOUBLE, pressure,
            "temperature_C", "",          VT_DOUBLE, temperature,
            "mic",           "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_pmv107j_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = PMV107J_PREAMBLE,
            .preamble_bits = 6,
            .needed_bits = 134,
            .payload_offset = 6,
            .next_search = 2,
            .every_row = false,
            .decode_burst = &tpms_pmv107j_decode,
    };
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_pmv107j_output_fields[] = {
        "model",
        "type",
        "id",
        "status",
        "battery_ok",
        "counter",
        "failed",
        "pressure_kPa",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_pmv107j = {
        .name = "PMV-107J (Toyota) TPMS",
        .modulation = FSK_PCM,
        .short_us = 100,
        .long_us = 100,
        .reset_us = 250,
        .decode_cb = &tpms_pmv107j_callback,
        .fields = tpms_pmv107j_output_fields,
};
