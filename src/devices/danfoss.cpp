// Danfoss CFR room thermostats (FSK, 100 us per bit).
//
// A long alternating preamble is followed by the header 365c and ten
// bytes, each sent as two 6-bit code words of a balanced 6-to-4 code, high
// nibble first. The header's last ten bits are the first code words of
// the prefix byte, so the data is read from six bits into the header:
//
//     PP II II xM tt TT ss SS CC CC
//
// P prefix (always 02), I id, M mode (2 day, 4 timer, 8 night), T/t room
// temperature in whole degrees and 1/256 degree, S/s set point likewise,
// C CRC-16 (poly 0x1021, init 0) of the eight bytes before it, big-endian.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned MIN_ROW_BITS = 246;
constexpr unsigned MAX_ROW_BITS = 260;
constexpr unsigned HEADER_SEARCH_START = 112;
constexpr unsigned DATA_OFFSET = 6;
// Six header bits and ten bytes of two code words each must follow.
constexpr unsigned MIN_FRAME_BITS = 126;
constexpr unsigned FRAME_BYTES = 10;

const uint8_t HEADER[] = {0x36, 0x5c};

// The nibble carried by a 6-bit code word, or -1.
int danfoss_6to4(unsigned code)
{
    switch (code) {
    case 0x25: return 0;
    case 0x29: return 1;
    case 0x32: return 2;
    case 0x0e: return 3;
    case 0x13: return 4;
    case 0x2a: return 5;
    case 0x1a: return 6;
    case 0x26: return 7;
    case 0x34: return 8;
    case 0x19: return 9;
    case 0x15: return 10;
    case 0x31: return 11;
    case 0x2c: return 12;
    case 0x0b: return 13;
    case 0x0d: return 14;
    case 0x16: return 15;
    default: return -1;
    }
}

unsigned code_word(const bitbuffer *bits, unsigned pos)
{
    unsigned v = 0;
    for (unsigned i = 0; i < 6; ++i)
        v = v << 1 | static_cast<unsigned>(bitbuffer_get_bit(bits, 0, pos + i));
    return v;
}

const char *mode_str(int mode)
{
    switch (mode) {
    case 2: return "DAY";
    case 4: return "TIMER";
    case 8: return "NIGHT";
    default: return "ERROR";
    }
}

int danfoss_cfr_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->num_rows > 0 ? bits->bits_per_row[0] : 0;
    if (len < MIN_ROW_BITS || len > MAX_ROW_BITS)
        return DECODE_ABORT_LENGTH;

    unsigned p = bitbuffer_search(bits, 0, HEADER_SEARCH_START, HEADER, 16);
    if (len - p < MIN_FRAME_BITS) {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "Danfoss: short package. Header index: %u", p);
        return DECODE_ABORT_LENGTH;
    }

    uint8_t f[FRAME_BYTES];
    unsigned pos = p + DATA_OFFSET;
    for (unsigned i = 0; i < FRAME_BYTES; ++i, pos += 12) {
        int high = danfoss_6to4(code_word(bits, pos));
        int low = danfoss_6to4(code_word(bits, pos + 6));
        if (high < 0 || low < 0) {
            decoder_log_bitbuffer(decoder, 1, __func__, bits, "Danfoss: 6b/4b decoding error");
            return DECODE_FAIL_SANITY;
        }
        f[i] = static_cast<uint8_t>(high << 4 | low);
    }
    decoder_log_bitrow(decoder, 1, __func__, f, FRAME_BYTES * 8, "Danfoss: Raw 6b/4b decoded");

    uint16_t crc = crc16(f, 8, 0x1021, 0);
    if (crc != (f[8] << 8 | f[9]) || f[0] != 0x02) {
        decoder_log(decoder, 1, __func__, "Danfoss: Prefix or CRC error.");
        return DECODE_FAIL_MIC;
    }

    float temperature = f[5] + f[4] / 256.0f;
    float setpoint = f[7] + f[6] / 256.0f;
    data_record *data = data_make(
            "model",         "",            VT_STRING, "Danfoss-CFR",
            "id",            "ID",          VT_INT,    f[1] << 8 | f[2],
            "temperature_C", "Temperature", VT_FORMAT, "%.2f C", VT_DOUBLE, static_cast<double>(temperature),
            "setpoint_C",    "Setpoint",    VT_FORMAT, "%.2f C", VT_DOUBLE, static_cast<double>(setpoint),
            "switch",        "Switch",      VT_STRING, mode_str(f[3] & 0x0f),
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *danfoss_cfr_output_fields[] = {
        "model", "id", "temperature_C", "setpoint_C", "switch", "mic", nullptr};

} // namespace

extern const r_decoder danfoss_CFR = {
        .name = "Danfoss CFR Thermostat",
        .modulation = FSK_PCM,
        .short_us = 100,
        .long_us = 100,
        .reset_us = 500,
        .decode_cb = &danfoss_cfr_callback,
        .fields = danfoss_cfr_output_fields,
};
