// Template decoder: the starting point for a new protocol. It holds the
// placeholder slots of the catalogue and is never registered, but it is a
// complete decoder, so a copy of this file is a working first draft.
//
// The example message has 32 bits and is sent at least twice, pulse
// position coded:
//
//     IIIIIIII DDDDDDDD DDDDDDDD XXXXXXXX
//
// I id; D 16 bits of data; X the exclusive-or of the first three bytes, so
// the exclusive-or of all four bytes is 0.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int new_template_decode(r_decoder *decoder, bitbuffer *bits)
{
    // A single row may be a fragment of something else; wait for a repeat.
    int r = bitbuffer_find_repeated_row(bits, 2, 32);
    if (r < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[r] != 32)
        return DECODE_ABORT_LENGTH;

    const uint8_t *b = bits->row_data[r];

    if (xor_bytes(b, 4) != 0) {
        decoder_log_bitrow(decoder, 2, __func__, b, 32, "checksum failed");
        return DECODE_FAIL_MIC;
    }

    int id = b[0];
    int value = (b[1] << 8) | b[2];

    data_record *data = data_make(
            "model", "",          VT_STRING, "Template",
            "id",    "ID",        VT_INT,    id,
            "data",  "Data",      VT_FORMAT, "%04x", VT_INT, value,
            "mic",   "Integrity", VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *new_template_output_fields[] = {
        "model",
        "id",
        "data",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder new_template = {
        .name = "Template decoder",
        .modulation = OOK_PPM,
        .short_us = 132,
        .long_us = 224,
        .reset_us = 1000,
        .gap_us = 300,
        .decode_cb = &new_template_decode,
        .disabled = 3,
        .fields = new_template_output_fields,
};
