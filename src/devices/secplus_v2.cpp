// Security+ 2.0 garage door keyfobs (rolling code).
//
// A press is sent as two frames, each behind the preamble
// aaaa 956 (1010 ... 1001 0101 0110), Manchester coded at 250 us per half
// bit. Decoded, a frame reads
//
//     00S0 OOOO IIII [30 bits: three 10-bit words, interleaved]
//
// S tells the two frames apart (Set 1, Set 2); O order code, I invert code.
// Bit k of the three words Y, Z, X is sent as bits 3k, 3k+1, 3k+2 of the
// interleaved part. The invert code says which words were sent inverted,
// the order code which word is the first and second half of this frame's
// 20 fixed-code bits and which carries the rolling code digits. The rolling
// code is 18 ternary digits, two bits each: four from the order/invert
// byte and five from the rolling word of each frame; the value 3 never
// occurs in a good frame. The rolling count is the base-3 number of the
// digits, interleaved from both frames, with its bits reversed.
//
// The fixed code (40 bits: Set 1 then Set 2) holds the button in its top
// byte and the remote id in the low 32 bits.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned ROLL_TRITS = 9;
constexpr unsigned MIN_ROW_BITS = 110;
constexpr unsigned MIN_FRAME_BITS = 42;
constexpr unsigned MAX_FRAME_BITS = 80;
constexpr unsigned PREAMBLE_BITS = 28;
// The preamble's last two bits are the first Manchester pair of the frame.
constexpr unsigned PREAMBLE_DATA_OFFSET = 26;
constexpr uint32_t MAX_ROLLING = 0x0fffffff;

struct secplus_v2_set {
    uint8_t roll[ROLL_TRITS];
    bitbuffer fixed_bits;
};

unsigned frame_bits(const uint8_t *f, unsigned first, unsigned count, unsigned step)
{
    unsigned v = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned pos = first + i * step;
        v = (v << 1) | ((f[pos / 8] >> (7 - pos % 8)) & 1u);
    }
    return v;
}

void add_word(bitbuffer *bits, unsigned word)
{
    for (int i = 9; i >= 0; --i)
        bitbuffer_add_bit(bits, (word >> i) & 1);
}

// Undoes the inversion and order of one frame and adds its 20 fixed bits
// and nine rolling digits to the frame's set.
void secplus_v2_decode_v2_half(r_decoder *decoder, const bitbuffer *frame, uint8_t *roll_array, bitbuffer *fixed_bits)
{
    const uint8_t *f = frame->row_data[0];
    decoder_log_bitrow(decoder, 1, __func__, f, frame->bits_per_row[0], "");

    unsigned order = frame_bits(f, 4, 4, 1);
    unsigned invert = frame_bits(f, 8, 4, 1);
    unsigned y = frame_bits(f, 12, 10, 3);
    unsigned z = frame_bits(f, 13, 10, 3);
    unsigned x = frame_bits(f, 14, 10, 3);

    bool inv_x = false;
    bool inv_y = false;
    bool inv_z = false;
    switch (invert) {
    case 0: inv_y = inv_z = true; break;
    case 1: inv_z = true; break;
    case 2: inv_x = true; break;
    case 4: inv_x = inv_y = inv_z = true; break;
    case 5:
    case 10: inv_x = inv_y = true; break;
    case 6: inv_x = inv_z = true; break;
    case 8: inv_y = true; break;
    case 9: break;
    default:
        decoder_log(decoder, 1, __func__, "Invert FAIL");
        return;
    }
    if (inv_x)
        x ^= 0x3ff;
    if (inv_y)
        y ^= 0x3ff;
    if (inv_z)
        z ^= 0x3ff;

    unsigned first;
    unsigned second;
    unsigned roll;
    switch (order) {
    case 0: first = y; second = x; roll = z; break;
    case 1: first = z; second = x; roll = y; break;
    case 2:
    case 10: first = y; second = z; roll = x; break;
    case 4:
    case 8: first = x; second = y; roll = z; break;
    case 5: first = z; second = y; roll = x; break;
    case 6:
    case 9: first = x; second = z; roll = y; break;
    default:
        decoder_log(decoder, 1, __func__, "Order FAIL");
        return;
    }

    unsigned m = frame_bits(f, 4, 8, 1);
    uint8_t t[ROLL_TRITS] = {
            static_cast<uint8_t>(m >> 6), static_cast<uint8_t>((m >> 4) & 3),
            static_cast<uint8_t>((m >> 2) & 3), static_cast<uint8_t>(m & 3),
            static_cast<uint8_t>(roll >> 8), static_cast<uint8_t>((roll >> 6) & 3),
            static_cast<uint8_t>((roll >> 4) & 3), static_cast<uint8_t>((roll >> 2) & 3),
            static_cast<uint8_t>(roll & 3)};
    decoder_logf(decoder, 1, __func__, "roll_array : (%d) %d %d %d %d %d %d %d %d %d",
            static_cast<int>(frame_bits(f, 0, 2, 1)), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);

    for (uint8_t d : t) {
        if (d == 3) {
            decoder_log(decoder, 0, __func__, "roll_array val FAIL");
            return;
        }
    }
    // Only a frame that passed every test replaces the set's digits, so a
    // bad repeat cannot spoil the digits of a good frame before it.
    memcpy(roll_array, t, ROLL_TRITS);
    add_word(fixed_bits, first);
    add_word(fixed_bits, second);
}

int secplus_v2_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows == 0)
        return DECODE_FAIL_SANITY;

    static const uint8_t preamble[] = {0xaa, 0xaa, 0x95, 0x60};

    secplus_v2_set sets[2] = {};
    bitbuffer frame;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        if (len < MIN_ROW_BITS)
            continue;
        unsigned a = bitbuffer_search(bits, row, 0, preamble, PREAMBLE_BITS);
        if (a >= len)
            continue;
        bitbuffer_clear(&frame);
        bitbuffer_manchester_decode(bits, row, a + PREAMBLE_DATA_OFFSET, &frame, MAX_FRAME_BITS);
        if (frame.bits_per_row[0] < MIN_FRAME_BITS)
            continue;
        decoder_log_bitrow(decoder, 1, __func__, frame.row_data[0], frame.bits_per_row[0], "manchester decoded");

        uint8_t head = frame.row_data[0][0];
        if (head & 0xb0)
            continue;
        unsigned set = (head & 0x40) ? 1 : 0;
        decoder_log(decoder, 1, __func__, set ? "Set 2" : "Set 1");
        secplus_v2_decode_v2_half(decoder, &frame, sets[set].roll, &sets[set].fixed_bits);

        if (sets[0].fixed_bits.bits_per_row[0] > 1 && sets[1].fixed_bits.bits_per_row[0] > 1)
            break;
    }
    if (sets[0].fixed_bits.bits_per_row[0] == 0 || sets[1].fixed_bits.bits_per_row[0] == 0)
        return DECODE_FAIL_SANITY;

    const uint8_t *r1 = sets[0].roll;
    const uint8_t *r2 = sets[1].roll;
    const uint8_t digits[18] = {
            r2[8], r1[8],
            r2[4], r2[5], r2[6], r2[7], r1[4], r1[5], r1[6], r1[7],
            r2[0], r2[1], r2[2], r2[3], r1[0], r1[1], r1[2], r1[3]};
    uint32_t n = 0;
    for (uint8_t d : digits)
        n = n * 3 + d;
    if (n > MAX_ROLLING)
        return DECODE_FAIL_SANITY;
    uint32_t rolling = reverse32(n) >> 4;

    uint64_t fixed = 0;
    for (unsigned set = 0; set < 2; ++set) {
        const bitbuffer *fb = &sets[set].fixed_bits;
        for (unsigned i = 0; i < 20; ++i)
            fixed = (fixed << 1) | static_cast<unsigned>(bitbuffer_get_bit(fb, 0, i));
    }
    int button_id = static_cast<int>(fixed >> 32);
    int remote_id = static_cast<int>(static_cast<uint32_t>(fixed));

    char fixed_str[24];
    char rolling_str[16];
    snprintf(fixed_str, sizeof fixed_str, "%llu", static_cast<unsigned long long>(fixed));
    snprintf(rolling_str, sizeof rolling_str, "%u", rolling);

    data_record *data = data_make(
            "model",     "Model",        VT_STRING, "Secplus-v2",
            "id",        "",             VT_INT,    remote_id,
            "button_id", "Button-ID",    VT_INT,    button_id,
            "remote_id", "Remote-ID",    VT_INT,    remote_id,
            "fixed",     "Fixed_Code",   VT_STRING, fixed_str,
            "rolling",   "Rolling_Code", VT_STRING, rolling_str,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *secplus_v2_output_fields[] = {
        "model", "id", "rolling", "fixed", "button_id", "remote_id", nullptr};

} // namespace

extern const r_decoder secplus_v2 = {
        .name = "Security+ 2.0 (Keyfob)",
        .modulation = OOK_PCM,
        .short_us = 250,
        .long_us = 250,
        .reset_us = 9000,
        .gap_us = 1500,
        .tolerance_us = 50,
        .decode_cb = &secplus_v2_callback,
        .fields = secplus_v2_output_fields,
};
