// ERT Standard Consumption Message (SCM), sent by the radio modules of gas,
// water and electricity meters at 32768 chips per second, Manchester coded.
//
// One row of exactly 96 bits:
//
//     SSSSSSSS SSSSSSSS SSSSSIIR TTEEEEXX CCCCCCCC CCCCCCCC CCCCCCCC
//     IIIIIIII IIIIIIII IIIIIIII KKKKKKKK KKKKKKKK
//
// S the 21-bit sync 1f2a60 (its leading 0 is the bit the zero-bit slicer
// implies), I the 26-bit meter id (its top two bits beside the sync), R
// reserved, T physical tamper, E ERT type, X encoder tamper, C consumption,
// K a BCH code over the 80 bits from the third byte on: the CRC-16 of
// polynomial 0x6f63, init 0, over those ten bytes is 0.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int ert_scm_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->bits_per_row[0] != 96)
        return DECODE_ABORT_LENGTH;
    const uint8_t *b = bits->row_data[0];

    // a row of silence after the sync would pass the check
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
        decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0x00");
        return DECODE_FAIL_SANITY;
    }
    if (crc16(&b[2], 10, 0x6F63, 0) != 0)
        return DECODE_FAIL_MIC;

    int id = (((b[2] >> 1) & 0x03) << 24) | (b[7] << 16) | (b[8] << 8) | b[9];
    int physical_tamper = b[3] >> 6;
    int ert_type = (b[3] >> 2) & 0x0F;
    int encoder_tamper = b[3] & 0x03;
    int consumption = (b[4] << 16) | (b[5] << 8) | b[6];

    data_record *data = data_make(
            "model",            "",                 VT_STRING, "ERT-SCM",
            "id",               "Id",               VT_INT,    id,
            "physical_tamper",  "Physical Tamper",  VT_INT,    physical_tamper,
            "ert_type",         "ERT Type",         VT_INT,    ert_type,
            "encoder_tamper",   "Encoder Tamper",   VT_INT,    encoder_tamper,
            "consumption_data", "Consumption Data", VT_INT,    consumption,
            "mic",              "Integrity",        VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *ert_scm_output_fields[] = {
        "model",
        "id",
        "physical_tamper",
        "ert_type",
        "encoder_tamper",
        "consumption_data",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder ert_scm = {
        .name = "ERT Standard Consumption Message (SCM)",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 30,
        .long_us = 0,
        .reset_us = 64,
        .decode_cb = &ert_scm_decode,
        .fields = ert_scm_output_fields,
};
