// LaCrosse TX2, TX3, TX4, TX6 and TX7 temperature and humidity sensors of
// the WS-23xx and WS-36xx era (433 MHz).
//
// Pulse width coded: a 1 is a 550 us pulse, a 0 a 1400 us pulse, with about
// 1000 us of silence after each. One message of 44 bits per reading; a
// thermo-hygro sensor sends its temperature and its humidity in separate
// messages under the same address:
//
//     0000 1010 TTTT AAAA AAAP DDDD DDDD DDDD RRRR RRRR CCCC
//
// 0x0a header; T message type (0 temperature, 0xe humidity); A 7-bit
// address, chosen anew when the batteries are changed; P a parity bit, left
// unchecked; D three BCD digits (tens, units, tenths): the temperature in C
// offset by 50, or the humidity in % (its tenths digit unused); R the tens
// and units digits once more; C the sum of the ten nibbles before it, low
// four bits.
#include <cstdint>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned LACROSSE_TX_BITS = 44;
constexpr unsigned LACROSSE_TX_BYTES = 6;

int lacrosse_tx_message(r_decoder *decoder, const uint8_t *b)
{
    if (b[0] != 0x0a)
        return DECODE_ABORT_EARLY;
    int type = b[1] >> 4;
    if (type != 0x0 && type != 0xe)
        return DECODE_ABORT_EARLY;

    uint8_t nib[11];
    for (unsigned k = 0; k < 11; ++k)
        nib[k] = (k % 2 == 0 ? b[k / 2] >> 4 : b[k / 2]) & 0x0f;
    unsigned sum = 0;
    for (unsigned k = 0; k < 10; ++k)
        sum += nib[k];
    if ((sum & 0x0f) != nib[10]) {
        decoder_logf(decoder, 1, __func__, "checksum %x, expected %x", nib[10], sum & 0x0f);
        return DECODE_FAIL_MIC;
    }
    if (nib[8] != nib[5] || nib[9] != nib[6]) {
        decoder_log_bitrow(decoder, 1, __func__, b, LACROSSE_TX_BITS, "repeated digits differ");
        return DECODE_FAIL_MIC;
    }
    if (nib[5] > 9 || nib[6] > 9 || nib[7] > 9) {
        decoder_log_bitrow(decoder, 1, __func__, b, LACROSSE_TX_BITS, "reading is no decimal number");
        return DECODE_FAIL_SANITY;
    }

    int id = (nib[3] << 3) | (nib[4] >> 1);
    int value = nib[5] * 100 + nib[6] * 10 + nib[7];
    data_record *data;
    if (type == 0x0) {
        data = data_make(
                "model",         "",            VT_STRING, "LaCrosse-TX",
                "id",            "",            VT_INT,    id,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, value * 0.1 - 50.0,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
    }
    else {
        data = data_make(
                "model",    "",          VT_STRING, "LaCrosse-TX",
                "id",       "",          VT_INT,    id,
                "humidity", "Humidity",  VT_FORMAT, "%u %%", VT_INT, value / 10,
                "mic",      "Integrity", VT_STRING, "CHECKSUM",
                nullptr);
    }
    decoder_output_data(decoder, data);
    return 1;
}

// Each row of 44 bits is one message. A row that repeats one already
// reported from the same package is the same reading and is not reported
// again.
int lacrosse_tx_decode(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t reported[BITBUFFER_MAX_ROWS][LACROSSE_TX_BYTES];
    unsigned num_reported = 0;
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (bits->bits_per_row[row] != LACROSSE_TX_BITS)
            continue;
        uint8_t b[LACROSSE_TX_BYTES];
        bitbuffer_extract_bytes(bits, row, 0, b, LACROSSE_TX_BITS);
        bool seen = false;
        for (unsigned k = 0; k < num_reported && !seen; ++k)
            seen = std::memcmp(reported[k], b, LACROSSE_TX_BYTES) == 0;
        if (seen)
            continue;
        int r = lacrosse_tx_message(decoder, b);
        if (r > 0)
            std::memcpy(reported[num_reported++], b, LACROSSE_TX_BYTES);
        else if (num_reported == 0 && r < result)
            result = r;
    }
    return num_reported > 0 ? static_cast<int>(num_reported) : result;
}

constexpr const char *lacrosse_tx_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder lacrossetx = {
        .name = "LaCrosse TX Temperature / Humidity Sensor",
        .modulation = OOK_PWM,
        .short_us = 550,
        .long_us = 1400,
        .reset_us = 3000,
        .decode_cb = &lacrosse_tx_decode,
        .fields = lacrosse_tx_output_fields,
};
