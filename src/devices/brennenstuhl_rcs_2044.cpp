// Brennenstuhl RCS 2044 remotes for radio-controlled sockets, on a
// PT2262-type tri-state encoder.
//
// The encoder sends twelve tri-state digits and a sync pulse, over and over
// while a key is held. Each digit is two pulses, each pulse short (T) or
// long (3 T) within a period of 4 T; the sync pulse is short and followed
// by a gap of 31 T. Read as short pulse 1 and long pulse 0, a digit 0 is
// "11", a floating digit F "10" and a digit 1 "00":
//
//     S1 S2 S3 S4 S5  KA KB KC KD KE  P1 P2  1
//
// S the five system-code switches (a switch set on grounds its pin: 0, off
// leaves it floating: F), K one digit per key, 0 for the key pressed and F
// for the others, P "0F" for on and "F0" for off, then the sync pulse.
//
// There is no check. Only a frame with the sync pulse, no digit 1, exactly
// one key and a valid on/off pair is taken, which a chance row of the right
// length passes about once in 100000.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned RCS_FRAME_BITS = 25;
constexpr unsigned RCS_DIGITS = 12;

struct rcs_frame {
    int system_code;
    int key;
    int on;
};

// The frame's digits as 0 (grounded) or 1 (floating); false for a digit 1
// or an invalid pair.
bool rcs_read_digits(const bitbuffer *bits, unsigned row, int *floating)
{
    for (unsigned k = 0; k < RCS_DIGITS; ++k) {
        int const first = bitbuffer_get_bit(bits, row, 2 * k);
        int const second = bitbuffer_get_bit(bits, row, 2 * k + 1);
        if (!first)
            return false; // "00" is a digit 1, "01" no digit at all
        floating[k] = !second;
    }
    return true;
}

bool rcs_parse_row(const bitbuffer *bits, unsigned row, rcs_frame *f)
{
    int floating[RCS_DIGITS];
    if (!bitbuffer_get_bit(bits, row, RCS_FRAME_BITS - 1) || !rcs_read_digits(bits, row, floating))
        return false;
    f->system_code = 0;
    for (unsigned k = 0; k < 5; ++k)
        f->system_code = f->system_code << 1 | !floating[k];
    f->key = -1;
    for (unsigned k = 0; k < 5; ++k) {
        if (floating[5 + k])
            continue;
        if (f->key >= 0)
            return false; // two keys at once
        f->key = static_cast<int>(k);
    }
    if (f->key < 0 || floating[10] == floating[11])
        return false;
    f->on = !floating[10];
    return true;
}

// One record for each distinct frame of the package.
int brennenstuhl_rcs_2044_decode(r_decoder *decoder, bitbuffer *bits)
{
    rcs_frame reported[BITBUFFER_MAX_ROWS];
    unsigned num_reported = 0;
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (bits->bits_per_row[row] != RCS_FRAME_BITS)
            continue;
        rcs_frame f;
        if (!rcs_parse_row(bits, row, &f)) {
            result = DECODE_ABORT_EARLY;
            continue;
        }
        bool seen = false;
        for (unsigned k = 0; k < num_reported && !seen; ++k)
            seen = reported[k].system_code == f.system_code && reported[k].key == f.key && reported[k].on == f.on;
        if (seen)
            continue;
        reported[num_reported++] = f;

        char const key[2] = {static_cast<char>('A' + f.key), '\0'};
        data_record *data = data_make(
                "model", "",      VT_STRING, "Brennenstuhl-RCS2044",
                "id",    "ID",    VT_INT,    f.system_code,
                "key",   "Key",   VT_STRING, key,
                "state", "State", VT_STRING, f.on ? "ON" : "OFF",
                nullptr);
        decoder_output_data(decoder, data);
    }
    return num_reported > 0 ? static_cast<int>(num_reported) : result;
}

constexpr const char *brennenstuhl_rcs_2044_output_fields[] = {"model", "id", "key", "state", nullptr};

} // namespace

// A short pulse of T, a long one of 3 T; the midpoint tells them apart for
// encoder clocks from about 220 to 640 us. Gaps inside a frame are at most
// 3 T; the sync gap of 31 T ends the frame's row, and the frames of a held
// key that arrive in one package are read together.
extern const r_decoder brennenstuhl_rcs_2044 = {
        .name = "Brennenstuhl RCS 2044",
        .modulation = OOK_PWM,
        .short_us = 320,
        .long_us = 960,
        .reset_us = 21000,
        .gap_us = 2500,
        .decode_cb = &brennenstuhl_rcs_2044_decode,
        .disabled = 1,
        .fields = brennenstuhl_rcs_2044_output_fields,
};
