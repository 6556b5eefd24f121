// Chuango alarm sensors and their look-alikes: door/window contacts, PIR
// motion sensors, remotes and smoke detectors on EV1527-type encoders.
//
// Each activation repeats one 25-bit frame, each alone behind a long gap,
// pulse width coded; the slicer's reading is the complement of the frame:
//
//     IIII IIII IIII IIII IIII CCCC 1
//
// I 20-bit device id, C command (test, alarm, tamper, low battery, ...),
// then the sync pulse, which always reads 1. There is no check beyond the
// length, the sync bit and refusing the all-zero code.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"

namespace {

constexpr unsigned FRAME_BITS = 25;

constexpr const char *command_strs[16] = {
        "Test", "Disarm", "Alarm", "Tamper", "Home Mode", "On", "Home Mode Zone", "Normal Zone",
        "Arm", "?", "Single Delay Zone", "24H Zone", "?", "Low Battery", "?", "?"};

int chuango_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows == 0 || bits->bits_per_row[0] != FRAME_BITS)
        return DECODE_ABORT_LENGTH;
    const uint8_t *b = bits->row_data[0];
    if (!(b[3] & 0x80))
        return DECODE_ABORT_EARLY;
    if (b[0] == 0xff && b[1] == 0xff && b[2] >= 0xf0)
        return DECODE_ABORT_EARLY;

    uint8_t d[3] = {static_cast<uint8_t>(~b[0]), static_cast<uint8_t>(~b[1]), static_cast<uint8_t>(~b[2])};
    int id = (d[0] << 12) | (d[1] << 4) | (d[2] >> 4);
    int cmd_id = d[2] & 0x0f;

    data_record *data = data_make(
            "model",  "",       VT_STRING, "Chuango-Security",
            "id",     "ID",     VT_INT,    id,
            "cmd",    "CMD",    VT_STRING, command_strs[cmd_id],
            "cmd_id", "CMD_ID", VT_INT,    cmd_id,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *chuango_output_fields[] = {"model", "id", "cmd", "cmd_id", nullptr};

} // namespace

extern const r_decoder chuango = {
        .name = "Chuango Security Technology",
        .modulation = OOK_PWM,
        .short_us = 568,
        .long_us = 1704,
        .reset_us = 1800,
        .tolerance_us = 160,
        .decode_cb = &chuango_callback,
        .fields = chuango_output_fields,
};
