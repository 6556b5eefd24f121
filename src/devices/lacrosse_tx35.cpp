// LaCrosse TX29IT and TX35DTH-IT (and the TFA Dostmann 30.3159.IT and
// 30.3155 twins), the "IT+" sensors. FSK NRZ at 17.24 kbit/s (TX29) or
// 9.58 kbit/s (TX35), otherwise the same.
//
// After the preamble aa aa the sync 2d d4 follows. The search pattern
// a2 dd 49 is the last nibble of the preamble, the sync and the first
// message nibble, which is always 9:
//
//     1001 IIII IIN? TTTT TTTT TTTT BHHH HHHH CCCC CCCC
//
// I id (6 bits), N new battery (set for a while after a battery change),
// T temperature as three BCD digits (tens, units, tenths) offset by 40 C,
// B battery low, H humidity in % or 0x6a (no hygrometer) or 0x7d (the
// second channel of a two-channel sensor, no hygrometer), C CRC-8 of the
// four bytes before it (polynomial 0x31).
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t LACROSSE_IT_SYNC[] = {0xa2, 0xdd, 0x49};
constexpr unsigned LACROSSE_IT_SYNC_BITS = 24;
// The message starts 20 bits into the sync match and takes 40 bits.
constexpr unsigned LACROSSE_IT_MSG_OFFSET = 20;
constexpr unsigned LACROSSE_IT_MSG_BITS = 40;

int lacrosse_it(r_decoder *decoder, bitbuffer *bits, int device)
{
    int events = 0;
    int ret = DECODE_FAIL_OTHER;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        unsigned pos = bitbuffer_search(bits, row, 0, LACROSSE_IT_SYNC, LACROSSE_IT_SYNC_BITS);
        if (pos >= row_bits)
            continue;
        if (decoder->verbose >= 1) {
            char msg[96]; // longer than decoder_logf keeps
            snprintf(msg, sizeof msg, "LaCrosse TX29/35 detected, buffer is %u bits length, device is TX%d", row_bits, device);
            decoder_log(decoder, 1, __func__, msg);
        }
        // a row that ends inside the message would be completed with zero
        // bits, which the CRC passes now and then
        if (row_bits < pos + LACROSSE_IT_MSG_OFFSET + LACROSSE_IT_MSG_BITS) {
            ret = DECODE_ABORT_LENGTH;
            continue;
        }

        uint8_t d[5];
        bitbuffer_extract_bytes(bits, row, pos + LACROSSE_IT_MSG_OFFSET, d, LACROSSE_IT_MSG_BITS);
        int crc = crc8(d, 4, 0x31, 0);
        if (crc != d[4]) {
            decoder_logf(decoder, 1, __func__, "LaCrosse TX29/35 bad CRC: calculated %02x, received %02x", crc, d[4]);
            ret = DECODE_FAIL_OTHER;
            continue;
        }

        int id = ((d[0] & 0x0f) << 2) | (d[1] >> 6);
        int new_battery = (d[1] >> 5) & 1;
        float temp_c = 10 * (d[1] & 0x0f) + (d[2] >> 4) + 0.1f * (d[2] & 0x0f) - 40;
        int battery_ok = (d[3] & 0x80) == 0;
        int humidity = d[3] & 0x7f;
        bool no_humidity = humidity == 0x6a || humidity == 0x7d;
        if (humidity == 0x7d)
            id += 64;

        data_record *data = data_make(
                "model",         "",            VT_STRING, device == 29 ? "LaCrosse-TX29IT" : "LaCrosse-TX35DTHIT",
                "id",            "",            VT_INT,    id,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "newbattery",    "NewBattery",  VT_INT,    new_battery,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, static_cast<double>(temp_c),
                "humidity",      "Humidity",    VT_COND,   !no_humidity, VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        ++events;
    }
    return events > 0 ? events : ret;
}

int lacrossetx29_callback(r_decoder *decoder, bitbuffer *bits)
{
    return lacrosse_it(decoder, bits, 29);
}

int lacrossetx35_callback(r_decoder *decoder, bitbuffer *bits)
{
    return lacrosse_it(decoder, bits, 35);
}

constexpr const char *lacrosse_it_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "newbattery",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder lacrosse_tx29 = {
        .name = "LaCrosse TX29IT, TFA Dostmann 30.3159.IT Temperature sensor",
        .modulation = FSK_PCM,
        .short_us = 55,
        .long_us = 55,
        .reset_us = 4000,
        .decode_cb = &lacrossetx29_callback,
        .fields = lacrosse_it_output_fields,
};

extern const r_decoder lacrosse_tx35 = {
        .name = "LaCrosse TX35DTH-IT, TFA Dostmann 30.3155 Temperature/Humidity sensor",
        .modulation = FSK_PCM,
        .short_us = 105,
        .long_us = 105,
        .reset_us = 4000,
        .decode_cb = &lacrossetx35_callback,
        .fields = lacrosse_it_output_fields,
};
