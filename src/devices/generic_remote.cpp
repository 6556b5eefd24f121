// Fixed-code remotes on the SC226x and EV1527 encoder chips and their
// many copies.
//
// A press repeats one 25-bit frame many times, each alone behind a long
// gap, pulse width coded: a short pulse and long gap send a 0, a long
// pulse and short gap a 1, so the slicer's reading is the complement:
//
//     HHHH HHHH HHHH HHHH CCCC CCCC 1
//
// H 16-bit house code (the chip's address pins), C command (data pins),
// then the sync pulse, which always reads 1. Read as twelve two-bit pairs,
// the code gives the tri-state setting of the address pins of the SC226x
// chips (00 low, 11 high, 10 open, 01 unused).
//
// There is no check: besides the length and the sync bit, only the codes
// an idle or jammed chip sends (all-zero house code, zero command) are
// refused.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned FRAME_BITS = 25;

int generic_remote_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows == 0 || bits->bits_per_row[0] != FRAME_BITS)
        return DECODE_ABORT_LENGTH;
    const uint8_t *b = bits->row_data[0];
    if (!(b[3] & 0x80))
        return DECODE_ABORT_LENGTH;
    if ((b[0] == 0xff && b[1] == 0xff) || b[2] == 0xff)
        return DECODE_ABORT_LENGTH;

    uint8_t d[3] = {static_cast<uint8_t>(~b[0]), static_cast<uint8_t>(~b[1]), static_cast<uint8_t>(~b[2])};
    unsigned v = static_cast<unsigned>(d[0]) << 16 | static_cast<unsigned>(d[1]) << 8 | d[2];

    char tristate[13];
    for (unsigned i = 0; i < 12; ++i) {
        static const char pair_chars[4] = {'0', 'Z', 'X', '1'}; // 00, 01, 10, 11
        tristate[i] = pair_chars[(v >> (22 - 2 * i)) & 3];
    }
    tristate[12] = '\0';

    data_record *data = data_make(
            "model",    "",           VT_STRING, "Generic-Remote",
            "id",       "House Code", VT_INT,    (d[0] << 8) | d[1],
            "cmd",      "Command",    VT_INT,    static_cast<int>(d[2]),
            "tristate", "Tri-State",  VT_STRING, tristate,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *generic_remote_output_fields[] = {"model", "id", "cmd", "tristate", nullptr};

} // namespace

extern const r_decoder generic_remote = {
        .name = "Generic Remote SC226x EV1527",
        .modulation = OOK_PWM,
        .short_us = 464,
        .long_us = 1404,
        .reset_us = 1800,
        .tolerance_us = 200,
        .decode_cb = &generic_remote_callback,
        .fields = generic_remote_output_fields,
};
