// GE Color Effects light string remotes (FSK, 52 us per raw bit).
//
// The remote's own line code: the raw pair 10 is a 0 bit, the raw group
// 1100 a 1 bit. A frame follows the sync cc ff 00 (or cc fe 00 when the
// long mark measured one bit short) and holds 17 bits:
//
//     00II IIII  CCCC CCCC  0
//
// I 6-bit device id, C command (5a change, aa on, 55 off). A row may hold
// several frames. There is no check.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned FRAME_BITS = 17;

const uint8_t sync_a[] = {0xcc, 0xff, 0x00};
const uint8_t sync_b[] = {0xcc, 0xfe, 0x00};

// Bits past the row's end read as zero.
int row_bit(const bitbuffer *bits, unsigned pos)
{
    return pos < bits->bits_per_row[0] ? bitbuffer_get_bit(bits, 0, pos) : 0;
}

int ge_coloreffects_decode(r_decoder *decoder, bitbuffer *bits, unsigned start)
{
    unsigned len = bits->bits_per_row[0];
    if (start >= len)
        return DECODE_ABORT_LENGTH;

    // The frame is short: the bits are gathered in a word, not a buffer.
    uint32_t frame = 0;
    unsigned n = 0;
    unsigned a = start;
    while (a < len && n <= FRAME_BITS) {
        int x = row_bit(bits, a);
        int y = row_bit(bits, a + 1);
        if (x == 1 && y == 0) {
            frame <<= 1;
            a += 2;
        } else if (x == 1 && y == 1 && row_bit(bits, a + 2) == 0 && row_bit(bits, a + 3) == 0) {
            frame = frame << 1 | 1;
            a += 4;
        } else {
            break;
        }
        ++n;
    }
    if (n != FRAME_BITS)
        return DECODE_ABORT_LENGTH;

    unsigned id = (frame >> 9) & 0xff;
    unsigned cmd = (frame >> 1) & 0xff;
    if (id >= 64 || (frame & 1))
        return DECODE_FAIL_SANITY;

    char cmd_str[8];
    switch (cmd) {
    case 0x5a: snprintf(cmd_str, sizeof cmd_str, "change"); break;
    case 0xaa: snprintf(cmd_str, sizeof cmd_str, "on"); break;
    case 0x55: snprintf(cmd_str, sizeof cmd_str, "off"); break;
    default: snprintf(cmd_str, sizeof cmd_str, "0x%x", cmd); break;
    }

    data_record *data = data_make(
            "model",   "", VT_STRING, "GE-ColorEffects",
            "id",      "", VT_FORMAT, "0x%x", VT_INT, static_cast<int>(id),
            "command", "", VT_STRING, cmd_str,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int ge_coloreffects_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows == 0)
        return 0;
    unsigned len = bits->bits_per_row[0];

    // The sync's first or last bit may be lost to the slicer: shorter
    // forms of the two syncs are tried in turn, each with room for a frame.
    struct sync_form {
        const uint8_t *pattern;
        unsigned bits;
    };
    static const sync_form forms[] = {{sync_a, 24}, {sync_a, 23}, {sync_b, 23}, {sync_b, 22}};

    int events = 0;
    int last = 0;
    unsigned search = 0;
    for (;;) {
        unsigned start = 0;
        bool found = false;
        for (const sync_form &form : forms) {
            unsigned p = bitbuffer_search(bits, 0, search, form.pattern, form.bits);
            if (p < len && p + form.bits + 33 <= len) {
                start = p + form.bits;
                found = true;
                break;
            }
        }
        if (!found)
            break;
        last = ge_coloreffects_decode(decoder, bits, start);
        if (last > 0)
            events += last;
        search = start + 1;
    }
    return events > 0 ? events : last;
}

constexpr const char *ge_coloreffects_output_fields[] = {"model", "id", "command", nullptr};

} // namespace

extern const r_decoder ge_coloreffects = {
        .name = "GE Color Effects",
        .modulation = FSK_PCM,
        .short_us = 52,
        .long_us = 52,
        .reset_us = 450,
        .decode_cb = &ge_coloreffects_callback,
        .fields = ge_coloreffects_output_fields,
};
