// Maverick ET-73 two-probe barbecue thermometer.
//
// Pulse position coded, 48 bits sent several times:
//
//     IIIIIIII AAAAAAAA AAAABBBB BBBBBBBB ????????????????
//
// I random id, chosen at power-up; A probe 1 and B probe 2 temperature in
// 0.1 C, 12 bits signed each. There is no check, so the message must
// arrive intact three times.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

int signed12(int raw)
{
    return raw & 0x800 ? raw - 0x1000 : raw;
}

int maverick_et73_decode(r_decoder *decoder, bitbuffer *bits)
{
    int row = bitbuffer_find_repeated_row(bits, 3, 48);
    if (row < 0)
        return DECODE_ABORT_EARLY;
    const uint8_t *b = bits->row_data[row];

    if ((b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x00 && b[3] == 0x00)
            || (b[0] == 0xff && b[1] == 0xff && b[2] == 0xff && b[3] == 0xff))
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[row] != 48)
        return DECODE_ABORT_LENGTH;
    decoder_log_bitrow(decoder, 1, __func__, b, 48, "");

    int temp1 = signed12((b[1] << 4) | (b[2] >> 4));
    int temp2 = signed12(((b[2] & 0x0f) << 8) | b[3]);

    data_record *data = data_make(
            "model",           "",              VT_STRING, "Maverick-ET73",
            "id",              "Random Id",     VT_INT,    b[0],
            "temperature_1_C", "Temperature 1", VT_FORMAT, "%.01f C", VT_DOUBLE, temp1 * 0.1,
            "temperature_2_C", "Temperature 2", VT_FORMAT, "%.01f C", VT_DOUBLE, temp2 * 0.1,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *maverick_et73_output_fields[] = {
        "model",
        "id",
        "temperature_1_C",
        "temperature_2_C",
        nullptr,
};

} // namespace

extern const r_decoder maverick_et73 = {
        .name = "Maverick et73",
        .modulation = OOK_PPM,
        .short_us = 1050,
        .long_us = 2050,
        .reset_us = 4400,
        .gap_us = 2200,
        .decode_cb = &maverick_et73_decode,
        .fields = maverick_et73_output_fields,
};
