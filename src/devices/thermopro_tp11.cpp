// ThermoPro TP11 single-probe cooking thermometer.
//
// Pulse position coded, 32 bits (a 33rd is sometimes sliced from the row's
// end), repeated:
//
//     IIIIIIII IIIITTTT TTTTTTTT DDDDDDDD
//
// I id, T temperature in 0.1 C offset by 20 C, D LFSR digest (generator
// 0x51, key 0x04, the bytes taken from the last, bits from the lowest).
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int thermopro_tp11_sensor_callback(r_decoder *decoder, bitbuffer *bits)
{
    int row = bitbuffer_find_repeated_row(bits, 2, 32);
    if (row < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[row] > 33)
        return DECODE_ABORT_LENGTH;
    const uint8_t *b = bits->row_data[row];

    if (lfsr_digest8_reflect(b, 3, 0x51, 0x04) != b[3])
        return DECODE_FAIL_MIC;
    if ((b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
            || (b[0] == 0xff && b[1] == 0xff && b[2] == 0xff && b[3] == 0xff)) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00 or 0xFF");
        return DECODE_FAIL_SANITY;
    }

    int id = (b[0] << 4) | (b[1] >> 4);
    int temp_raw = ((b[1] & 0x0f) << 8) | b[2];

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Thermopro-TP11",
            "id",            "Id",          VT_INT,    id,
            "temperature_C", "Temperature", VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 200) * 0.1,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *thermopro_tp11_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder thermopro_tp11 = {
        .name = "Thermopro TP11 Thermometer",
        .modulation = OOK_PPM,
        .short_us = 500,
        .long_us = 1500,
        .reset_us = 4000,
        .gap_us = 2000,
        .decode_cb = &thermopro_tp11_sensor_callback,
        .fields = thermopro_tp11_output_fields,
};
