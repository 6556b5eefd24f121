// Citroen and Peugeot tyre pressure sensors (VDO), FSK at 433.92 MHz,
// Manchester coded with 52 us half-bits. The slicer's reading is inverted.
//
// Each burst follows the pattern aa a9 (16 bits, after inversion) and holds
// 10 bytes:
//
//     SSSSSSSS IIIIIIII IIIIIIII IIIIIIII IIIIIIII FFFFRRRR PPPPPPPP TTTTTTTT BBBBBBBB XXXXXXXX
//
// S state; I 32-bit id; F flags; R repeat counter; P pressure in 1.364 kPa;
// T temperature in C offset by 50; B maybe the battery; X the exclusive-or
// of the nine bytes from I to B. A burst with a zero pressure or temperature
// byte is dropped before the check: runs of zeros pass an exclusive-or.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t CITROEN_PREAMBLE[] = {0xaa, 0xa9};

int tpms_citroen_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, row, start, &packet, 88);
    if (packet.bits_per_row[0] < 80)
        return DECODE_FAIL_SANITY;

    const uint8_t *b = packet.row_data[0];
    if (b[6] == 0 || b[7] == 0)
        return DECODE_ABORT_EARLY;
    if (xor_bytes(b + 1, 8) != b[9])
        return DECODE_FAIL_MIC;

    char state[3];
    snprintf(state, sizeof state, "%02x", b[0]);
    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(b[1]) << 24 | b[2] << 16 | b[3] << 8 | b[4]);
    int flags = b[5] >> 4;
    int repeat = b[5] & 0x0f;
    double pressure = b[6] * 1.364;
    double temperature = b[7] - 50;
    int maybe_battery = b[8];

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Citroen",
            "type",          "",            VT_STRING, "TPMS",
            "id",            "",            VT_STRING, id,
            "state",         "",            VT_STRING, state,
            "flags",         "",            VT_INT,    flags,
            "repeat",        "",            VT_INT,    repeat,
            "pressure_kPa",  "Pressure",    VT_FORMAT, "%.0f kPa", VT_DOUBLE, pressure,
            "temperature_C", "Temperature", VT_FORMAT, "%.0f C",   VT_DOUBLE, temperature,
            "maybe_battery", "",            VT_INT,    maybe_battery,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_citroen_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = CITROEN_PREAMBLE,
            .preamble_bits = 16,
            .needed_bits = 178,
            .payload_offset = 16,
            .next_search = 2,
            .every_row = false,
            .decode_burst = &tpms_citroen_decode,
    };
    bitbuffer_invert(bits);
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_citroen_output_fields[] = {
        "model",
        "type",
        "id",
        "state",
        "flags",
        "repeat",
        "pressure_kPa",
        "temperature_C",
        "maybe_battery",
        "code",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_citroen = {
        .name = "Citroen TPMS",
        .modulation = FSK_PCM,
        .short_us = 52,
        .long_us = 52,
        .reset_us = 150,
        .decode_cb = &tpms_citroen_callback,
        .fields = tpms_citroen_output_fields,
};
