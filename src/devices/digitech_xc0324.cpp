// Digitech XC-0324 thermometer, also sold as Ambient Weather FT005TH.
//
// Pulse position coded: a gap of about 0.5 ms is a 0, one of about 1 ms a 1.
// A transmission is one row of about 148 bits: three copies of a 48-bit
// message, two 0 bits between the copies:
//
//     01011111 IIIIIIII TTTTTTTT TTTTxxxx FFFFFFFF XXXXXXXX
//
// 0x5f sync; I id; T temperature in 0.1 C above -40 C, 12 bits sent least
// significant bit first; x unknown; F a byte of unknown meaning (0x80 from
// the XC-0324); X the XOR of the five bytes before it.
//
// The sync may turn up anywhere in a long row and an XOR byte passes one
// chance message in 256, so a record needs two good copies that agree.
#include <cstdint>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned MESSAGE_BITS = 48;
constexpr unsigned MESSAGE_BYTES = MESSAGE_BITS / 8;
constexpr unsigned MAX_GOOD = 16; // three per row are expected; more is noise

int digitech_xc0324_decode(r_decoder *decoder, bitbuffer *bits)
{
    static const uint8_t sync[] = {0x5f};

    uint8_t good[MAX_GOOD][MESSAGE_BYTES];
    unsigned good_count = 0;
    bool long_enough = false;
    bool candidate = false;

    for (unsigned row = 0; row < bits->num_rows && good_count < MAX_GOOD; ++row) {
        unsigned len = bits->bits_per_row[row];
        long_enough = long_enough || len >= MESSAGE_BITS;
        unsigned pos = 0;
        while (good_count < MAX_GOOD && (pos = bitbuffer_search(bits, row, pos, sync, 8)) + MESSAGE_BITS <= len) {
            candidate = true;
            uint8_t *b = good[good_count];
            bitbuffer_extract_bytes(bits, row, pos, b, MESSAGE_BITS);
            if (xor_bytes(b, MESSAGE_BYTES) != 0) {
                pos += 1;
                continue;
            }
            good_count += 1;
            pos += MESSAGE_BITS;
        }
    }
    if (!long_enough)
        return DECODE_ABORT_LENGTH;
    if (!candidate)
        return DECODE_ABORT_EARLY;

    const uint8_t *b = nullptr;
    for (unsigned i = 0; i < good_count && !b; ++i) {
        for (unsigned j = i + 1; j < good_count && !b; ++j) {
            if (memcmp(good[i], good[j], MESSAGE_BYTES) == 0)
                b = good[i];
        }
    }
    if (!b) {
        decoder_logf(decoder, 2, __func__, "%u good copies, no two agree", good_count);
        return DECODE_FAIL_MIC;
    }

    int id = b[1];
    int temp_raw = reverse8(b[2]) | ((reverse8(b[3]) & 0x0f) << 8);

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Digitech-XC0324",
            "id",            "",            VT_INT,    id,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *digitech_xc0324_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder digitech_xc0324 = {
        .name = "Digitech XC-0324 / AmbientWeather FT005TH temp/hum sensor",
        .modulation = OOK_PPM,
        .short_us = 520,
        .long_us = 1000,
        .reset_us = 3000,
        .decode_cb = &digitech_xc0324_decode,
        .fields = digitech_xc0324_output_fields,
};
