// Interlogix (GE, UTC) security devices: door and window contacts, motion,
// heat and glass-break detectors and key fobs. OOK at 319.5 MHz, pulse
// position coded (122 us short and 244 us long gaps).
//
// One row of 57 to 64 bits: a preamble of seven zeros and a one, then 46
// bits
//
//     IIIIIIII IIIIIIII IIIITTTT SSSSSSSS SSSSSSSS PPxxxx
//
// I and T the 24-bit device id, every byte sent least significant bit
// first, so it prints as the reversed bytes, last byte first; its top four
// bits (T, reversed) give the device type. S switch and battery states; P
// a 2-bit parity: the exclusive-or of the first five bytes folded to two
// bits, and P, together give binary 11; x unused.
//
// Key fobs report the pressed button as a number in bits 3..1 of the first
// state byte; other devices report up to five switches (contacts, tamper)
// as single bits, and a low battery in bit 4 of the first state byte.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t INTERLOGIX_PREAMBLE[] = {0x01};
constexpr unsigned INTERLOGIX_PREAMBLE_BITS = 8;
constexpr unsigned INTERLOGIX_MESSAGE_BITS = 46;

// Indexed by the 4-bit device type.
constexpr const char *interlogix_device_types[16] = {
        "unknown", "unknown", "unknown", "unknown", "motion", "unknown", "heat", "unknown",
        "unknown", "glass", "contact", "unknown", "unknown", "unknown", "unknown", "keyfob",
};

constexpr int INTERLOGIX_KEYFOB = 15;

bool all_bytes_are(const uint8_t *b, uint8_t value)
{
    return b[0] == value && b[1] == value && b[2] == value;
}

const char *switch_state(bool open)
{
    return open ? "OPEN" : "CLOSED";
}

int interlogix_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1)
        return DECODE_ABORT_EARLY;
    unsigned len = bits->bits_per_row[0];
    if (len < 57 || len > 64)
        return DECODE_ABORT_LENGTH;

    unsigned pos = bitbuffer_search(bits, 0, 0, INTERLOGIX_PREAMBLE, INTERLOGIX_PREAMBLE_BITS);
    if (pos == len) {
        decoder_logf(decoder, 2, __func__, "Preamble not found, bit_offset: %u", pos);
        return DECODE_FAIL_SANITY;
    }
    // A preamble late in the row leaves too few bits: the zeros after the
    // row's end would pass for states and pass the parity one time in four.
    unsigned start = pos + INTERLOGIX_PREAMBLE_BITS;
    if (start + INTERLOGIX_MESSAGE_BITS > len)
        return DECODE_ABORT_LENGTH;

    uint8_t m[6];
    bitbuffer_extract_bytes(bits, 0, start, m, INTERLOGIX_MESSAGE_BITS);

    if (all_bytes_are(m, 0x00) || all_bytes_are(m, 0xff) || all_bytes_are(m + 3, 0x00) || all_bytes_are(m + 3, 0xff))
        return DECODE_FAIL_SANITY;

    int x = xor_bytes(m, 5);
    x = (x >> 4) ^ (x & 0x0f);
    x = (x >> 2) ^ (x & 0x03);
    int parity = x ^ (m[5] >> 6);
    if (parity != 0x03) {
        decoder_logf(decoder, 1, __func__, "Parity check failed (%d %d)", parity >> 1, parity & 1);
        return DECODE_FAIL_MIC;
    }

    int device_type = reverse8(m[2]) >> 4;
    char id[7];
    snprintf(id, sizeof id, "%02x%02x%02x", reverse8(m[2]), reverse8(m[1]), reverse8(m[0]));
    char raw_message[7];
    snprintf(raw_message, sizeof raw_message, "%02x%02x%02x", m[3], m[4], m[5]);

    bool open[5];
    int battery_ok;
    if (device_type == INTERLOGIX_KEYFOB) {
        // the one pressed button reads closed
        int button = m[3] & 0x0e;
        open[0] = button != 0x04;
        open[1] = button != 0x08;
        open[2] = button != 0x0c;
        open[3] = button != 0x02;
        open[4] = button != 0x0a;
        battery_ok = 1;
    } else {
        open[0] = m[3] & 0x04;
        open[1] = m[3] & 0x01;
        open[2] = m[4] & 0x40;
        open[3] = m[4] & 0x10;
        open[4] = m[4] & 0x04;
        battery_ok = (m[3] & 0x10) == 0;
    }

    data_record *data = data_make(
            "model",       "Model",         VT_STRING, "Interlogix-Security",
            "subtype",     "Device Type",   VT_STRING, interlogix_device_types[device_type],
            "id",          "ID",            VT_STRING, id,
            "battery_ok",  "Battery",       VT_INT,    battery_ok,
            "switch1",     "Switch1 State", VT_STRING, switch_state(open[0]),
            "switch2",     "Switch2 State", VT_STRING, switch_state(open[1]),
            "switch3",     "Switch3 State", VT_STRING, switch_state(open[2]),
            "switch4",     "Switch4 State", VT_STRING, switch_state(open[3]),
            "switch5",     "Switch5 State", VT_STRING, switch_state(open[4]),
            "raw_message", "Raw Message",   VT_STRING, raw_message,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *interlogix_output_fields[] = {
        "model",
        "subtype",
        "id",
        "raw_message",
        "battery_ok",
        "switch1",
        "switch2",
        "switch3",
        "switch4",
        "switch5",
        nullptr,
};

} // namespace

extern const r_decoder interlogix = {
        .name = "Interlogix GE UTC Security Devices",
        .modulation = OOK_PPM,
        .short_us = 122,
        .long_us = 244,
        .reset_us = 500,
        .decode_cb = &interlogix_decode,
        .fields = interlogix_output_fields,
};
