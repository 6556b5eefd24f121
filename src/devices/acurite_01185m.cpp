// Acurite 01185M grill and meat thermometer, two probes.
//
// 56 bits, pulse width coded and inverted by the slicer, each byte sent
// least significant bit first; after reversing the bytes:
//
//     IIIIIIII BxxxCCCC MMMMMMMM MMMMMMMM AAAAAAAA AAAAAAAA SSSSSSSS
//
// I id; B battery low; C channel; M meat probe and A ambient probe, each
// in 0.1 F offset by 90 F; S the sum of the first six bytes. An unplugged
// probe reads far outside the probes' range, so only values from 201 to
// 6999 (-69.9 F to 609.9 F) are reported.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

bool acurite_01185m_probe_valid(int raw)
{
    return raw > 200 && raw < 7000;
}

int acurite_01185m_decode(r_decoder *decoder, bitbuffer *bits)
{
    int result = 0;

    bitbuffer_invert(bits);

    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        result = DECODE_ABORT_LENGTH;
        if (bits->bits_per_row[row] != 56)
            continue;

        uint8_t *b = bits->row_data[row];
        reflect_bytes(b, 7);
        decoder_log_bitrow(decoder, 2, __func__, b, 56, "");

        int sum = add_bytes(b, 6);
        if ((sum & 0xff) != b[6]) {
            decoder_log_bitrow(decoder, 1, __func__, b, 56, "bad checksum");
            result = DECODE_FAIL_MIC;
            continue;
        }
        // all zero passes the sum but is no message
        if (sum == 0)
            return DECODE_FAIL_SANITY;

        int id = b[0];
        int channel = b[1] & 0x0f;
        int battery_ok = (b[1] & 0x80) == 0;
        int meat_raw = (b[2] << 8) | b[3];
        int ambient_raw = (b[4] << 8) | b[5];
        float meat_f = (meat_raw - 900) * 0.1f;
        float ambient_f = (ambient_raw - 900) * 0.1f;

        data_record *data = data_make(
                "model",           "",          VT_STRING, "Acurite-01185M",
                "id",              "",          VT_INT,    id,
                "channel",         "",          VT_INT,    channel,
                "battery_ok",      "Battery",   VT_INT,    battery_ok,
                "temperature_1_F", "Meat",      VT_COND,   acurite_01185m_probe_valid(meat_raw), VT_FORMAT, "%.1f F", VT_DOUBLE, (double)meat_f,
                "temperature_2_F", "Ambient",   VT_COND,   acurite_01185m_probe_valid(ambient_raw), VT_FORMAT, "%.1f F", VT_DOUBLE, (double)ambient_f,
                "mic",             "Integrity", VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }

    return result;
}

constexpr const char *acurite_01185m_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_1_F",
        "temperature_2_F",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder acurite_01185m = {
        .name = "Acurite Grill/Meat Thermometer 01185M",
        .modulation = OOK_PWM,
        .short_us = 840,
        .long_us = 2070,
        .reset_us = 6000,
        .gap_us = 3000,
        .sync_us = 6600,
        .decode_cb = &acurite_01185m_decode,
        .fields = acurite_01185m_output_fields,
};
