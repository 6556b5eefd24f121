// Efergy e2 classic current-clamp transmitters, FSK pulse width coded.
//
// 8 bytes, sent after a run of preamble bits that the row may still start
// with:
//
//     PP II II LBTT CC CC EE SS
//
// P the end of the preamble (its first nibble 0), I id (low byte first), L learning mode (bit 7), B battery
// good (bit 6), T the interval code (bits 5-4: 6, 12, 18 or 24 s), C the
// current reading, E a binary exponent (signed): the current is C / 2^(15 -
// E) amperes, S the sum of the seven bytes before it. The slicer may hand
// over the message inverted; it then starts with ones instead of zeros.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/efergy.h"
#include "util.h"

bool efergy_realign(bitbuffer *bits, unsigned min_bits)
{
    uint8_t *b = bits->row_data[0];
    for (;;) {
        unsigned nibble = b[0] >> 4;
        if (nibble == 0x0 || nibble == 0xF)
            return true;
        unsigned len = bits->bits_per_row[0];
        if (len <= min_bits)
            return false;
        unsigned bytes = (len + 7) / 8;
        for (unsigned i = 0; i < bytes; ++i)
            b[i] = static_cast<uint8_t>((b[i] << 1) | (i + 1 < bytes ? b[i + 1] >> 7 : 0));
        bits->bits_per_row[0] = static_cast<uint16_t>(len - 1);
    }
}

namespace {

int efergy_e2_classic_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 64 || len > 80)
        return DECODE_ABORT_LENGTH;
    if (!efergy_realign(bits, 64))
        return DECODE_FAIL_SANITY;
    uint8_t *b = bits->row_data[0];
    if ((b[0] >> 4) == 0xF) {
        for (unsigned i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(~b[i]);
    }

    unsigned zeros = 0;
    for (unsigned i = 0; i < 8; ++i)
        zeros += b[i] == 0;
    int sum = add_bytes(b, 7);
    if (zeros >= 6 || sum == 0)
        return DECODE_FAIL_SANITY;
    if ((sum & 0xFF) != b[7])
        return DECODE_FAIL_MIC;

    // exponents from -5 to 8 are the ones the transmitters use
    int exponent = static_cast<int8_t>(b[6]);
    if (static_cast<uint8_t>(8 - b[6]) > 13)
        return DECODE_FAIL_SANITY;

    int id = b[1] | (b[2] << 8);
    int battery_ok = (b[3] >> 6) & 1;
    int learn = b[3] >> 7;
    int interval = 6 * ((b[3] >> 4) & 0x03) + 6;
    int raw = (b[4] << 8) | b[5];
    double current = raw / static_cast<double>(1u << ((15 - exponent) & 31));

    data_record *data = data_make(
            "model",      "",               VT_STRING, "Efergy-e2CT",
            "id",         "Transmitter ID", VT_INT,    id,
            "battery_ok", "Battery",        VT_INT,    battery_ok,
            "current",    "Current",        VT_FORMAT, "%.2f A", VT_DOUBLE, current,
            "interval",   "Interval",       VT_FORMAT, "%ds", VT_INT, interval,
            "learn",      "Learning",       VT_STRING, learn ? "YES" : "NO",
            "mic",        "Integrity",      VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *efergy_e2_classic_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "current",
        "interval",
        "learn",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder efergy_e2_classic = {
        .name = "Efergy e2 classic",
        .modulation = FSK_PWM,
        .short_us = 64,
        .long_us = 136,
        .reset_us = 400,
        .gap_us = 200,
        .sync_us = 500,
        .decode_cb = &efergy_e2_classic_callback,
        .fields = efergy_e2_classic_output_fields,
};
