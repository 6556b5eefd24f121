// Honeywell 5800-style security sensors (door and window contacts, motion
// and smoke detectors, key fobs), the compatible 2Gig DW10/DW11 contacts
// and the RE208 repeater. OOK at 345 MHz, Manchester coded with 156 us
// half-bits.
//
// The slicer's reading is inverted. After a preamble of eleven ones and a
// zero (inverted), six bytes follow:
//
//     CCCCIIII IIIIIIII IIIIIIII EEEEEEEE RRRRRRRR RRRRRRRR
//
// C channel; I 20-bit device id; E event bits: 7 contact open, 6 tamper,
// 5 reed open, 4 alarm, 3 low battery, 2 heartbeat; R CRC-16 of the first
// four bytes (init 0), with the polynomial 0x8050 on channels 2, 4 and 10
// and 0x8005 on all others.
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t HONEYWELL_PREAMBLE[] = {0xff, 0xe0};
constexpr unsigned HONEYWELL_PREAMBLE_BITS = 12;
constexpr unsigned HONEYWELL_MESSAGE_BITS = 48;
constexpr unsigned HONEYWELL_LOG_BITS = 80;

int honeywell_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1 || bits->bits_per_row[0] < 60)
        return DECODE_ABORT_LENGTH;

    bitbuffer_invert(bits);
    unsigned len = bits->bits_per_row[0];
    unsigned pos = bitbuffer_search(bits, 0, 0, HONEYWELL_PREAMBLE, HONEYWELL_PREAMBLE_BITS);
    unsigned start = pos + HONEYWELL_PREAMBLE_BITS;
    if (start > len || len - start < HONEYWELL_MESSAGE_BITS)
        return DECODE_ABORT_LENGTH;

    // Up to 80 bits for the log; whatever the row does not hold stays zero.
    unsigned avail = len - start < HONEYWELL_LOG_BITS ? len - start : HONEYWELL_LOG_BITS;
    uint8_t b[HONEYWELL_LOG_BITS / 8];
    memset(b, 0, sizeof b);
    bitbuffer_extract_bytes(bits, 0, start, b, avail);

    int channel = b[0] >> 4;
    int id = ((b[0] & 0x0f) << 16) | (b[1] << 8) | b[2];
    int crc = (b[4] << 8) | b[5];
    if (id == 0 && crc == 0)
        return DECODE_ABORT_EARLY;

    if (len - start > 50)
        decoder_log_bitrow(decoder, 1, __func__, b, avail, "");

    uint16_t polynomial = channel == 2 || channel == 4 || channel == 10 ? 0x8050 : 0x8005;
    if (crc16(b, 4, polynomial, 0) != crc)
        return DECODE_FAIL_MIC;

    int event = b[3];
    data_record *data = data_make(
            "model",        "",          VT_STRING, "Honeywell-Security",
            "id",           "",          VT_FORMAT, "%05x", VT_INT, id,
            "channel",      "",          VT_INT,    channel,
            "event",        "",          VT_FORMAT, "%02x", VT_INT, event,
            "state",        "",          VT_STRING, (event & 0x80) ? "open" : "closed",
            "contact_open", "",          VT_INT,    (event >> 7) & 1,
            "reed_open",    "",          VT_INT,    (event >> 5) & 1,
            "alarm",        "",          VT_INT,    (event >> 4) & 1,
            "tamper",       "",          VT_INT,    (event >> 6) & 1,
            "battery_ok",   "Battery",   VT_INT,    (event & 0x08) == 0,
            "heartbeat",    "",          VT_INT,    (event >> 2) & 1,
            "mic",          "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *honeywell_output_fields[] = {
        "model",
        "id",
        "channel",
        "event",
        "state",
        "contact_open",
        "reed_open",
        "alarm",
        "tamper",
        "battery_ok",
        "heartbeat",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder honeywell = {
        .name = "Honeywell Door/Window Sensor, 2Gig DW10/DW11, RE208 repeater",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 156,
        .long_us = 0,
        .reset_us = 292,
        .decode_cb = &honeywell_decode,
        .fields = honeywell_output_fields,
};
