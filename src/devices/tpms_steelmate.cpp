// Steelmate tyre pressure sensors, FSK Manchester with 48 us half-bits.
//
// The Manchester slicer reads each burst as a row of at least 72 bits:
//
//     00000000 00000000 PPPPPPPP IIIIIIII IIIIIIII RRRRRRRR TTTTTTTT BBBBBBBB CCCCCCCC
//
// A run of 0 bits (the slicer's implied 0 and the sync) comes first. Every
// byte after it is sent inverted and least significant bit first; restored,
// P is the preamble 0x01, I the 16-bit id, R the pressure in 0.5 PSI, T the
// temperature in F, B the battery voltage in 20 mV and C the low byte of the
// sum of P, I, R, T and B. The sensor repeats the burst, each in a package
// of its own.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

// The last eight bits of the run of zeros and the preamble as sent: 0x01
// inverted and reversed is 0x7f.
constexpr uint8_t STEELMATE_SYNC[] = {0x00, 0x7f};
constexpr unsigned STEELMATE_SYNC_BITS = 16;
// The message starts with the preamble, 8 bits into the match, and holds 7 bytes.
constexpr unsigned STEELMATE_MSG_OFFSET = 8;
constexpr unsigned STEELMATE_MSG_BYTES = 7;

int steelmate_decode(r_decoder *decoder, bitbuffer *bits)
{
    int events = 0;
    int ret = DECODE_ABORT_EARLY;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        unsigned pos = bitbuffer_search(bits, row, 0, STEELMATE_SYNC, STEELMATE_SYNC_BITS);
        if (pos >= row_bits)
            continue;
        if (row_bits < pos + STEELMATE_MSG_OFFSET + STEELMATE_MSG_BYTES * 8) {
            ret = DECODE_ABORT_LENGTH;
            continue;
        }

        uint8_t b[STEELMATE_MSG_BYTES];
        bitbuffer_extract_bytes(bits, row, pos + STEELMATE_MSG_OFFSET, b, STEELMATE_MSG_BYTES * 8);
        for (uint8_t &byte : b)
            byte = reverse8(static_cast<uint8_t>(~byte));

        if ((add_bytes(b, 6) & 0xff) != b[6]) {
            ret = DECODE_FAIL_MIC;
            continue;
        }

        char id[5];
        snprintf(id, sizeof id, "%04x", b[1] << 8 | b[2]);
        double pressure = b[3] * 0.5;
        double temperature = b[4];
        int battery_mv = b[5] * 20;

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Steelmate",
                "type",          "",            VT_STRING, "TPMS",
                "id",            "",            VT_STRING, id,
                "pressure_PSI",  "Pressure",    VT_FORMAT, "%.1f PSI", VT_DOUBLE, pressure,
                "temperature_F", "Temperature", VT_FORMAT, "%.0f F",   VT_DOUBLE, temperature,
                "battery_mV",    "Battery",     VT_FORMAT, "%d mV",    VT_INT,    battery_mv,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        ++events;
    }
    return events > 0 ? events : ret;
}

constexpr const char *steelmate_output_fields[] = {
        "model",
        "type",
        "id",
        "pressure_PSI",
        "temperature_F",
        "battery_mV",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder steelmate = {
        .name = "Steelmate TPMS",
        .modulation = FSK_MC_ZEROBIT,
        .short_us = 48,
        .long_us = 0,
        .reset_us = 108,
        .decode_cb = &steelmate_decode,
        .fields = steelmate_output_fields,
};
