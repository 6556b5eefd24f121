// Unbranded wireless PIR motion sensors.
//
// A trigger sends a 20-bit code many times, each behind a sync pulse,
// pulse width coded (short pulse 1, long pulse 0):
//
//     CCCC CCCC CCCC CCCC CCCC
//
// C the sensor's fixed code. With no check in the frame, only a code seen
// at least three times in one transmission, and neither all zeros nor all
// ones in its middle, is taken.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned FRAME_BITS = 20;

int generic_motion_callback(r_decoder *decoder, bitbuffer *bits)
{
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        const uint8_t *b = bits->row_data[row];
        if (bits->bits_per_row[row] != FRAME_BITS)
            continue;
        // A 20-bit row holds only the high nibble of b2 (the rest reads as
        // zeros), so all ones in b1 and b2 means 0xff and 0xf0.
        if ((b[1] == 0 && b[2] == 0) || (b[1] == 0xff && b[2] == 0xf0))
            continue;
        if (bitbuffer_count_repeats(bits, row, 0) <= 2)
            continue;

        char code[8];
        snprintf(code, sizeof code, "%05x", (b[0] << 12) | (b[1] << 4) | (b[2] >> 4));
        data_record *data = data_make(
                "model", "", VT_STRING, "Generic-Motion",
                "code",  "", VT_STRING, code,
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return DECODE_ABORT_EARLY;
}

constexpr const char *generic_motion_output_fields[] = {"model", "code", nullptr};

} // namespace

extern const r_decoder generic_motion = {
        .name = "Generic wireless motion sensor",
        .modulation = OOK_PWM,
        .short_us = 888,
        .long_us = 1558,
        .reset_us = 4086,
        .gap_us = 1200,
        .sync_us = 2454,
        .decode_cb = &generic_motion_callback,
        .fields = generic_motion_output_fields,
};
