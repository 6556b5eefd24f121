// GS 558 wireless smoke and heat detectors (interconnected alarms).
//
// An alarm repeats a 24-bit code, pulse width coded; the slicer's reading
// is the complement. Each byte is sent least significant bit first; after
// reversing the bits of each byte:
//
//     b0: IIIU UUUU   b1: IIII IIII   b2: xxxx IIII
//
// I 15-bit id (b0 bits 7-5 low, then b1, then b2's low nibble), U unit.
// In learning mode the detector also sends bursts that open with
// 55 55 55; two or more of them mark a learning transmission. A repeat
// may carry two or three trailing zero bits. There is no check: only a
// code repeated three times is taken.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned CODE_BITS = 24;
constexpr unsigned MAX_CODE_BITS = 32;

int smoke_gs558_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows < 3)
        return DECODE_ABORT_EARLY;
    bitbuffer_invert(bits);

    unsigned learn_bursts = 0;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        uint8_t *b = bits->row_data[row];
        unsigned len = bits->bits_per_row[row];
        if (len > 23 && b[0] == 0x55 && b[1] == 0x55 && b[2] == 0x55) {
            // an emptied row keeps no stale bits behind its length
            memset(b, 0, (len + 7) / 8);
            bits->bits_per_row[row] = 0;
            ++learn_bursts;
        } else if ((len == 26 || len == 27) && b[3] == 0) {
            bits->bits_per_row[row] = CODE_BITS;
        }
    }

    int r = bitbuffer_find_repeated_row(bits, 3, CODE_BITS);
    if (r < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[r] > MAX_CODE_BITS)
        return DECODE_ABORT_LENGTH;

    const uint8_t *row = bits->row_data[r];
    uint8_t b[3] = {reverse8(row[0]), reverse8(row[1]), reverse8(row[2])};
    int id = (b[0] >> 5) | (b[1] << 3) | ((b[2] & 0x0f) << 11);
    if (id == 0 || id == 0x7fff)
        return DECODE_FAIL_SANITY;
    int unit = b[0] & 0x1f;

    char code[8];
    snprintf(code, sizeof code, "%02x%02x%02x", b[2], b[1], b[0]);

    data_record *data = data_make(
            "model", "",         VT_STRING, "Smoke-GS558",
            "id",    "",         VT_INT,    id,
            "unit",  "",         VT_INT,    unit,
            "learn", "",         VT_INT,    learn_bursts > 1 ? 1 : 0,
            "code",  "Raw Code", VT_STRING, code,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *smoke_gs558_output_fields[] = {"model", "id", "unit", "learn", "code", nullptr};

} // namespace

extern const r_decoder smoke_gs558 = {
        .name = "Wireless Smoke and Heat Detector GS 558",
        .modulation = OOK_PWM,
        .short_us = 436,
        .long_us = 1202,
        .reset_us = 14116.8f,
        .gap_us = 1948.5f,
        .decode_cb = &smoke_gs558_callback,
        .fields = smoke_gs558_output_fields,
};
