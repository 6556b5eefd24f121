// Oregon Scientific SL109H thermo-hygrometer (and the sensors of some
// weather stations sold with it).
//
// Pulse position coded, 38 bits per row, repeated:
//
//     KKKK CCHH HHhh hhTT TTTT TTTT TTSS SSII IIII II
//
// K the sum of the nibbles of bits 2 to 37 (the first holding only the two
// C bits, the last only the final four I bits), modulo 16; C channel (1, 2,
// else 3); H humidity tens, h its units; T temperature in 0.1 C, 12 bits
// signed; S status bits; I id. Taking the 36 bits from bit 2 puts every
// field on a nibble boundary.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned SL109H_MESSAGE_BITS = 38;

int oregon_scientific_sl109h_callback(r_decoder *decoder, bitbuffer *bits)
{
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        if (bits->bits_per_row[row] != SL109H_MESSAGE_BITS)
            continue;
        const uint8_t *b = bits->row_data[row];
        if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
            decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00");
            continue;
        }

        int expected = b[0] >> 4;
        uint8_t d[5];
        bitbuffer_extract_bytes(bits, row, 2, d, 36);
        d[0] &= 0x3f;
        if (d[0] == 0 && d[1] == 0 && d[2] == 0 && expected == 0)
            continue;
        int calculated = add_nibbles(d, 5) & 0x0f;
        if (calculated != expected) {
            decoder_logf_bitbuffer(decoder, 2, __func__, bits, "Checksum error. Expected: %01x Calculated: %01x",
                    expected, calculated);
            continue;
        }

        int temp_raw = static_cast<int16_t>(static_cast<uint16_t>(((d[1] & 0x0f) << 12) | (d[2] << 4))) >> 4;
        double temp_c = temp_raw * 0.1;
        if (temp_c < -20 || temp_c > 60) {
            decoder_logf(decoder, 2, __func__, "temperature sanity check failed: %.1f C", temp_c);
            return DECODE_FAIL_SANITY;
        }
        int channel = d[0] >> 4;
        if (channel != 1 && channel != 2)
            channel = 3;

        data_record *data = data_make(
                "model",         "Model",     VT_STRING, "Oregon-SL109H",
                "id",            "Id",        VT_INT,    ((d[3] << 4) & 0xff) | (d[4] >> 4),
                "channel",       "Channel",   VT_INT,    channel,
                "temperature_C", "Celsius",   VT_FORMAT, "%.1f C", VT_DOUBLE, temp_c,
                "humidity",      "Humidity",  VT_FORMAT, "%u %%", VT_INT, (d[1] >> 4) + (d[0] & 0x0f) * 10,
                "status",        "Status",    VT_INT,    d[3] >> 4,
                "mic",           "Integrity", VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return 0;
}

constexpr const char *oregon_scientific_sl109h_output_fields[] = {
        "model",
        "id",
        "channel",
        "status",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder oregon_scientific_sl109h = {
        .name = "Oregon Scientific SL109H Remote Thermal Hygro Sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 10000,
        .gap_us = 5000,
        .decode_cb = &oregon_scientific_sl109h_callback,
        .fields = oregon_scientific_sl109h_output_fields,
};
