// Neptune R900 water meter radio endpoints, OOK at 30 us per bit.
//
// After the preamble 55 55 55 a9 66 69 65 come 21 bytes. Each byte is two
// 4-bit code words with exactly two bits set, standing for the digits 0 to
// 5 (3 = 0, 5 = 1, 6 = 2, c = 3, a = 4, 9 = 5); the two digits of a byte
// form one base-6 symbol of 0 to 35 (high digit first), of which the low 5
// bits carry data. The 21 symbols give 105 bits, the first 104 of them the
// message:
//
//     IIIIIIII IIIIIIII IIIIIIII IIIIIIII UUUUUUUU VVVNNNBB
//     CCCCCCCC CCCCCCCC CCCCCCCC WWWLLLKK XXXXXXXX XXXXXXXX XXXXXXXX
//
// I meter id, U unknown, V unknown, N no-use indicator, B backflow, C
// consumption counter, W unknown, L leak indicator, K leak now, X bits of
// unknown meaning. The code words are the only check.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr uint8_t R900_PREAMBLE[] = {0x55, 0x55, 0x55, 0xA9, 0x66, 0x69, 0x65};
constexpr unsigned R900_PREAMBLE_BITS = 56;
constexpr unsigned R900_SYMBOLS = 21;

// The digit of a code word, -1 for a word that is none.
int r900_digit(unsigned code)
{
    switch (code) {
    case 0x3: return 0;
    case 0x5: return 1;
    case 0x6: return 2;
    case 0xC: return 3;
    case 0xA: return 4;
    case 0x9: return 5;
    default: return -1;
    }
}

int neptune_r900_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1)
        return DECODE_ABORT_LENGTH;
    unsigned len = bits->bits_per_row[0];
    // a missing preamble leaves the position at the row's end
    unsigned pos = bitbuffer_search(bits, 0, 0, R900_PREAMBLE, R900_PREAMBLE_BITS);
    if (len < pos + R900_PREAMBLE_BITS + R900_SYMBOLS * 8)
        return DECODE_ABORT_LENGTH;
    decoder_logf(decoder, 1, __func__, "Neptune R900 detected, buffer is %d bits length", len);

    uint8_t r[14] = {};
    unsigned out = 0; // bits of the message written so far
    for (unsigned k = 0; k < R900_SYMBOLS; ++k) {
        uint8_t byte;
        bitbuffer_extract_bytes(bits, 0, pos + R900_PREAMBLE_BITS + 8 * k, &byte, 8);
        int high = r900_digit(byte >> 4);
        int low = r900_digit(byte & 0x0F);
        if (high < 0 || low < 0)
            return DECODE_ABORT_EARLY;
        int symbol = 6 * high + low;
        for (int b = 4; b >= 0; --b, ++out) {
            if ((symbol >> b) & 1)
                r[out / 8] |= static_cast<uint8_t>(0x80 >> (out % 8));
        }
    }

    int id = static_cast<int>((static_cast<unsigned>(r[0]) << 24) | (r[1] << 16) | (r[2] << 8) | r[3]);
    char extra[7];
    snprintf(extra, sizeof(extra), "%02x%02x%02x", r[10], r[11], r[12]);

    data_record *data = data_make(
            "model",       "", VT_STRING, "Neptune-R900",
            "id",          "", VT_INT,    id,
            "unkn1",       "", VT_INT,    r[4],
            "unkn2",       "", VT_INT,    r[5] >> 5,
            "nouse",       "", VT_INT,    (r[5] >> 2) & 0x07,
            "backflow",    "", VT_INT,    r[5] & 0x03,
            "consumption", "", VT_INT,    (r[6] << 16) | (r[7] << 8) | r[8],
            "unkn3",       "", VT_INT,    r[9] >> 5,
            "leak",        "", VT_INT,    (r[9] >> 2) & 0x07,
            "leaknow",     "", VT_INT,    r[9] & 0x03,
            "extra",       "", VT_STRING, extra,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *neptune_r900_output_fields[] = {
        "model",
        "id",
        "unkn1",
        "unkn2",
        "nouse",
        "backflow",
        "consumption",
        "unkn3",
        "leak",
        "leaknow",
        "extra",
        nullptr,
};

} // namespace

extern const r_decoder neptune_r900 = {
        .name = "Neptune R900 flow meters",
        .modulation = OOK_PCM,
        .short_us = 30,
        .long_us = 30,
        .reset_us = 320,
        .decode_cb = &neptune_r900_decode,
        .fields = neptune_r900_output_fields,
};
