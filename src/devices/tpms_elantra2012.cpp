// Hyundai Elantra 2012 tyre pressure sensors (TRW), FSK at 315 or 433.92
// MHz, Manchester coded with 49 us half-bits.
//
// Each burst follows the pattern 71 55 (16 bits) and holds 8 bytes:
//
//     PPPPPPPP TTTTTTTT IIIIIIII IIIIIIII IIIIIIII IIIIIIII FFFFFFFF CCCCCCCC
//
// P pressure in kPa offset by 60; T temperature in C offset by 50; I 32-bit
// id; F flags: bit 2 storage mode, bit 1 low battery, bit 0 triggered by
// the car's low-frequency wake-up; C CRC-8 (poly 0x07, init 0), so the CRC
// of all eight bytes is 0.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/tpms.h"
#include "util.h"

namespace {

constexpr uint8_t ELANTRA2012_PREAMBLE[] = {0x71, 0x55};

int tpms_elantra2012_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned start)
{
    bitbuffer packet;
    bitbuffer_clear(&packet);
    bitbuffer_manchester_decode(bits, row, start, &packet, 64);
    if (packet.bits_per_row[0] != 64)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = packet.row_data[0];
    if (crc8(b, 8, 0x07, 0x00) != 0)
        return DECODE_FAIL_MIC;

    char id[9];
    snprintf(id, sizeof id, "%08x", static_cast<unsigned>(b[2]) << 24 | b[3] << 16 | b[4] << 8 | b[5]);
    double pressure = b[0] + 60;
    double temperature = b[1] - 50;
    int battery_ok = (b[6] & 0x02) == 0;
    int triggered = b[6] & 0x01;
    int storage = (b[6] >> 2) & 0x01;
    char flags[3];
    snprintf(flags, sizeof flags, "%x", b[6]);

    data_record *data = data_make(
            "model",         "",             VT_STRING, "Elantra2012",
            "type",          "",             VT_STRING, "TPMS",
            "id",            "",             VT_STRING, id,
            "pressure_kPa",  "Pressure",     VT_FORMAT, "%.1f kPa", VT_DOUBLE, pressure,
            "temperature_C", "Temperature",  VT_FORMAT, "%.0f C",   VT_DOUBLE, temperature,
            "battery_ok",    "Battery",      VT_INT,    battery_ok,
            "triggered",     "LF Triggered", VT_INT,    triggered,
            "storage",       "Storage mode", VT_INT,    storage,
            "flags",         "All Flags",    VT_STRING, flags,
            "mic",           "Integrity",    VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int tpms_elantra2012_callback(r_decoder *decoder, bitbuffer *bits)
{
    static constexpr tpms_burst_scan scan = {
            .preamble = ELANTRA2012_PREAMBLE,
            .preamble_bits = 16,
            .needed_bits = 128,
            .payload_offset = 16,
            .next_search = 15,
            .every_row = true,
            .decode_burst = &tpms_elantra2012_decode,
    };
    return tpms_scan_bursts(decoder, bits, scan);
}

constexpr const char *tpms_elantra2012_output_fields[] = {
        "model",
        "type",
        "id",
        "pressure_kPa",
        "temperature_C",
        "battery_ok",
        "triggered",
        "storage",
        "flags",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder tpms_elantra2012 = {
        .name = "Elantra2012 TPMS",
        .modulation = FSK_PCM,
        .short_us = 49,
        .long_us = 49,
        .reset_us = 150,
        .decode_cb = &tpms_elantra2012_callback,
        .fields = tpms_elantra2012_output_fields,
};
