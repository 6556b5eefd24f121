// Visonic PowerCode security sensors (door contacts, motion detectors and
// the like), OOK, pulse width coded, sent at least four times per
// transmission.
//
// A row of 37 bits: one leading bit, then
//
//     IIIIIIII IIIIIIII IIIIIIII SSSSSSSS CCCC
//
// I 24-bit device id; S status bits: 7 tamper, 6 alarm, 5 low battery,
// 4 "else", 3 restore, 2 supervision message, 1 spidernet, 0 repeater;
// C a nibble check: the exclusive-or of all nine nibbles is 0.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int visonic_powercode_decode(r_decoder *decoder, bitbuffer *bits)
{
    // a single row could be a fragment of anything; a sensor repeats it
    if (bitbuffer_find_repeated_row(bits, 4, 37) != 0 || bits->bits_per_row[0] != 37)
        return DECODE_ABORT_LENGTH;

    uint8_t b[5];
    bitbuffer_extract_bytes(bits, 0, 1, b, 36);
    if ((b[0] | b[1] | b[2] | b[3] | b[4]) == 0) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00");
        return DECODE_FAIL_SANITY;
    }

    int x = xor_bytes(b, 5);
    if ((x >> 4) != (x & 0x0f))
        return DECODE_FAIL_MIC;

    int status = b[3];
    decoder_logf(decoder, 2, __func__, "data byte is %02x", status);

    char id[7];
    snprintf(id, sizeof id, "%02x%02x%02x", b[0], b[1], b[2]);

    data_record *data = data_make(
            "model",      "Model",      VT_STRING, "Visonic-Powercode",
            "id",         "ID",         VT_STRING, id,
            "tamper",     "Tamper",     VT_INT,    (status >> 7) & 1,
            "alarm",      "Alarm",      VT_INT,    (status >> 6) & 1,
            "battery_ok", "Battery",    VT_INT,    (status & 0x20) == 0,
            "else",       "Else",       VT_INT,    (status >> 4) & 1,
            "restore",    "Restore",    VT_INT,    (status >> 3) & 1,
            "supervised", "Supervised", VT_INT,    (status >> 2) & 1,
            "spidernet",  "Spidernet",  VT_INT,    (status >> 1) & 1,
            "repeater",   "Repeater",   VT_INT,    status & 1,
            "mic",        "Integrity",  VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *visonic_powercode_output_fields[] = {
        "model",
        "id",
        "tamper",
        "alarm",
        "battery_ok",
        "else",
        "restore",
        "supervised",
        "spidernet",
        "repeater",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder visonic_powercode = {
        .name = "Visonic powercode",
        .modulation = OOK_PWM,
        .short_us = 400,
        .long_us = 800,
        .reset_us = 5000,
        .gap_us = 900,
        .decode_cb = &visonic_powercode_decode,
        .fields = visonic_powercode_output_fields,
};
