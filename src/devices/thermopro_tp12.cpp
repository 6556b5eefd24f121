// ThermoPro TP08, TP12 and TP20 two-probe cooking thermometers.
//
// Pulse position coded, 40 bits and a trailing 41st, repeated:
//
//     IIIIIIII AAAAAAAA AAAABBBB BBBBBBBB DDDDDDDD
//
// I id, chosen at power-up; A probe 1 (food) low byte, then the high
// nibbles of probe 1 and probe 2 (barbecue), then probe 2's low byte, each
// in 0.1 C offset by 20 C; D LFSR digest (generator 0x51, key 0x04, the
// bytes taken from the last, bits from the lowest).
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int thermopro_tp12_sensor_callback(r_decoder *decoder, bitbuffer *bits)
{
    // Longer transmissions carry more copies; demand more of them to match.
    unsigned min_repeats = bits->num_rows < 6 ? 2 : 5;
    int row = bitbuffer_find_repeated_prefix(bits, min_repeats, 40);
    if (row < 0)
        return DECODE_ABORT_EARLY;
    const uint8_t *b = bits->row_data[row];
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[row] != 41)
        return DECODE_ABORT_LENGTH;

    if (lfsr_digest8_reflect(b, 4, 0x51, 0x04) != b[4])
        return DECODE_FAIL_MIC;

    int id = b[0];
    int temp1_raw = ((b[2] & 0xf0) << 4) | b[1];
    int temp2_raw = ((b[2] & 0x0f) << 8) | b[3];

    data_record *data = data_make(
            "model",           "",                         VT_STRING, "Thermopro-TP12",
            "id",              "Id",                       VT_INT,    id,
            "temperature_1_C", "Temperature 1 (Food)",     VT_FORMAT, "%.01f C", VT_DOUBLE, (temp1_raw - 200) * 0.1,
            "temperature_2_C", "Temperature 2 (Barbecue)", VT_FORMAT, "%.01f C", VT_DOUBLE, (temp2_raw - 200) * 0.1,
            "mic",             "Integrity",                VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *thermopro_tp12_output_fields[] = {
        "model",
        "id",
        "temperature_1_C",
        "temperature_2_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder thermopro_tp12 = {
        .name = "Thermopro TP08/TP12/TP20 thermometer",
        .modulation = OOK_PPM,
        .short_us = 500,
        .long_us = 1500,
        .reset_us = 4000,
        .gap_us = 2000,
        .decode_cb = &thermopro_tp12_sensor_callback,
        .fields = thermopro_tp12_output_fields,
};
