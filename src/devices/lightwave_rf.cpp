// LightwaveRF remotes, wall switches and sockets (433.92 MHz).
//
// On the air a 1 is a pulse of about 250 us and a 0 about 1250 us of
// silence; the code never sends two 0s in a row, so after each pulse there
// is either a short gap (a 1 follows) or a long one (a 0, then a 1). Read
// as short gap 0 and long gap 1, each bit of the row stands for "1" or
// "10" of the code.
//
// The code is a start 1, then ten nibbles, each as a 1 and one of sixteen
// eight-bit symbols (six 1s, no two 0s together), and a closing 1:
//
//     1  1 PPPPPPPP  1 pppppppp  1 CCCCCCCC  1 KKKKKKKK  1 IIIIIIII x6  1
//
// P p the parameter byte (brightness level and flags), C the channel (or
// sub-unit) 0 to 15, K the command (0 off, 1 on, 2 mood, ...), I the six
// nibbles of the transmitter's id, most significant first. A press repeats
// the message several times.
//
// There is no check, but only 16 of the 256 symbols are valid: a chance row
// passes all ten once in a trillion.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned LWRF_NIBBLES = 10;
constexpr unsigned LWRF_GROUP_BITS = 9; // a 1 and the symbol
// The start 1, the ten groups and the closing 1.
constexpr unsigned LWRF_CODE_BITS = 1 + LWRF_NIBBLES * LWRF_GROUP_BITS + 1;
// Rows of gap bits that can hold a message: one bit per pulse but the last.
constexpr unsigned LWRF_MIN_ROW_BITS = 60;
constexpr unsigned LWRF_MAX_ROW_BITS = 80;

// The symbol of each nibble value.
constexpr uint8_t lwrf_symbols[16] = {
        0xf6, 0xee, 0xed, 0xeb, 0xde, 0xdd, 0xdb, 0xbe,
        0xbd, 0xbb, 0xb7, 0x7e, 0x7d, 0x7b, 0x77, 0x6f,
};

int lwrf_nibble(uint8_t symbol)
{
    for (int k = 0; k < 16; ++k) {
        if (lwrf_symbols[k] == symbol)
            return k;
    }
    return -1;
}

// The code bits of one row: each gap bit brings "1" or "10", and the last
// pulse, which has no gap bit, one more 1.
unsigned lwrf_code_bits(const bitbuffer *bits, unsigned row, uint8_t *code, unsigned size)
{
    unsigned n = 0;
    unsigned const len = bits->bits_per_row[row];
    for (unsigned k = 0; k < len && n + 2 < size; ++k) {
        code[n++] = 1;
        if (bitbuffer_get_bit(bits, row, k))
            code[n++] = 0;
    }
    code[n++] = 1;
    return n;
}

// The ten nibbles, or false when the code is no valid message.
bool lwrf_parse_code(const uint8_t *code, unsigned n, uint8_t *nibbles)
{
    // Without a closing 1, a last symbol that ends in 0 loses that 0 to
    // the silence after the message.
    if (n + 1 < LWRF_CODE_BITS - 1 || n > LWRF_CODE_BITS || code[0] != 1)
        return false;
    for (unsigned k = 0; k < LWRF_NIBBLES; ++k) {
        unsigned const pos = 1 + k * LWRF_GROUP_BITS;
        if (code[pos] != 1)
            return false;
        uint8_t symbol = 0;
        for (unsigned b = 0; b < 8; ++b) {
            unsigned const i = pos + 1 + b;
            symbol = static_cast<uint8_t>(symbol << 1 | (i < n ? code[i] : 0));
        }
        int const nibble = lwrf_nibble(symbol);
        if (nibble < 0)
            return false;
        nibbles[k] = static_cast<uint8_t>(nibble);
    }
    return true;
}

// One record for each distinct message of the package.
int lightwave_rf_decode(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t reported[BITBUFFER_MAX_ROWS][LWRF_NIBBLES];
    unsigned num_reported = 0;
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned const len = bits->bits_per_row[row];
        if (len < LWRF_MIN_ROW_BITS || len > LWRF_MAX_ROW_BITS)
            continue;
        uint8_t code[2 * LWRF_MAX_ROW_BITS + 2];
        unsigned const n = lwrf_code_bits(bits, row, code, sizeof code);
        uint8_t nib[LWRF_NIBBLES];
        if (!lwrf_parse_code(code, n, nib)) {
            result = DECODE_ABORT_EARLY;
            continue;
        }
        bool seen = false;
        for (unsigned k = 0; k < num_reported && !seen; ++k) {
            bool same = true;
            for (unsigned j = 0; j < LWRF_NIBBLES; ++j)
                same = same && reported[k][j] == nib[j];
            seen = same;
        }
        if (seen)
            continue;
        for (unsigned j = 0; j < LWRF_NIBBLES; ++j)
            reported[num_reported][j] = nib[j];
        ++num_reported;

        int id = 0;
        for (unsigned j = 4; j < LWRF_NIBBLES; ++j)
            id = id << 4 | nib[j];
        data_record *data = data_make(
                "model",     "",          VT_STRING, "LightwaveRF",
                "id",        "ID",        VT_INT,    id,
                "channel",   "Channel",   VT_INT,    static_cast<int>(nib[2]),
                "command",   "Command",   VT_INT,    static_cast<int>(nib[3]),
                "parameter", "Parameter", VT_INT,    nib[0] << 4 | nib[1],
                nullptr);
        decoder_output_data(decoder, data);
    }
    return num_reported > 0 ? static_cast<int>(num_reported) : result;
}

constexpr const char *lightwave_rf_output_fields[] = {"model", "id", "channel", "command", "parameter", nullptr};

} // namespace

// Short and long are the gaps after a pulse; the row gap lies above any
// gap inside a message, and the pause between repeats below the reset.
extern const r_decoder lightwave_rf = {
        .name = "LightwaveRF",
        .modulation = OOK_PPM,
        .short_us = 250,
        .long_us = 1250,
        .reset_us = 12000,
        .gap_us = 2500,
        .decode_cb = &lightwave_rf_decode,
        .disabled = 1,
        .fields = lightwave_rf_output_fields,
};
