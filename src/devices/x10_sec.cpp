// X10 security sensors and key fobs: door/window contacts, motion
// sensors, panic buttons and arm/disarm remotes.
//
// A long start burst and gap end row 0, so the message lands in row 1,
// pulse position coded (a short gap 0, a long gap 1), 41 bits or more:
//
//     b0: IIII IIII   b1: b0 ^ 0x0f   b2: EEEE EEEE   b3: ~b2
//     b4: IIII IIII   b5: P...
//
// I device id (b0 and b4), E event code: bit 0 low battery, bit 6 tamper
// and bit 2 clear for a delayed zone on the door/window sensors; the code
// with bit 0 cleared names the event. P even parity over b4.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned MIN_FRAME_BITS = 41;

enum event_kind { EVENT_DOOR, EVENT_MOTION, EVENT_OTHER };

struct x10_sec_event {
    uint8_t code;
    event_kind kind;
    const char *text;
};

constexpr x10_sec_event events[] = {
        {0x00, EVENT_DOOR, "DOOR/WINDOW OPEN"},
        {0x04, EVENT_DOOR, "DOOR/WINDOW OPEN"},
        {0x40, EVENT_DOOR, "DOOR/WINDOW OPEN"},
        {0x44, EVENT_DOOR, "DOOR/WINDOW OPEN"},
        {0x80, EVENT_DOOR, "DOOR/WINDOW CLOSED"},
        {0x84, EVENT_DOOR, "DOOR/WINDOW CLOSED"},
        {0xc0, EVENT_DOOR, "DOOR/WINDOW CLOSED"},
        {0xc4, EVENT_DOOR, "DOOR/WINDOW CLOSED"},
        {0x0c, EVENT_MOTION, "MOTION TRIPPED"},
        {0x4c, EVENT_MOTION, "MOTION TRIPPED"},
        {0x8c, EVENT_MOTION, "MOTION READY"},
        {0xcc, EVENT_MOTION, "MOTION READY"},
        {0x06, EVENT_OTHER, "KEY-FOB ARM"},
        {0x86, EVENT_OTHER, "KEY-FOB DISARM"},
        {0x42, EVENT_OTHER, "KEY-FOB LIGHTS A ON"},
        {0xc2, EVENT_OTHER, "KEY-FOB LIGHTS A OFF"},
        {0x46, EVENT_OTHER, "KEY-FOB LIGHTS B ON"},
        {0xc6, EVENT_OTHER, "KEY-FOB LIGHTS B OFF"},
        {0x26, EVENT_OTHER, "KR18 PANIC"},
        {0x88, EVENT_OTHER, "KR15 PANIC"},
        {0x98, EVENT_OTHER, "KR15 PANIC-3SECOND"},
        {0x82, EVENT_OTHER, "SH624 SEC-REMOTE DISARM"},
};

int x10_sec_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 2)
        return DECODE_ABORT_EARLY;
    unsigned len = bits->bits_per_row[1];
    if (len == 0)
        return DECODE_ABORT_LENGTH;
    if (len < MIN_FRAME_BITS) {
        decoder_logf(decoder, 1, __func__, "DECODE_ABORT_LENGTH, Received message length=%i", static_cast<int>(len));
        return DECODE_ABORT_LENGTH;
    }

    const uint8_t *b = bits->row_data[1];
    if ((b[0] ^ b[1]) != 0x0f || (b[2] ^ b[3]) != 0xff) {
        decoder_logf(decoder, 1, __func__, "DECODE_FAIL_SANITY, b0=%02x b1=%02x b2=%02x b3=%02x", b[0], b[1], b[2], b[3]);
        return DECODE_FAIL_SANITY;
    }
    if (parity8(static_cast<uint8_t>(b[2] ^ b[3] ^ b[4] ^ (b[5] & 0x80)))) {
        decoder_logf(decoder, 1, __func__,
                "DECODE_FAIL_MIC CRC Fail, b0=%02x b1=%02x b2=%02x b3=%02x b4=%02x b5-CRC-bit=%02x",
                b[0], b[1], b[2], b[3], b[4], b[5] & 0x80);
        return DECODE_FAIL_MIC;
    }

    const char *event = "UNKNOWN";
    event_kind kind = EVENT_OTHER;
    for (const x10_sec_event &e : events) {
        if (e.code == (b[2] & 0xfe)) {
            event = e.text;
            kind = e.kind;
            break;
        }
    }
    int low_battery = b[2] & 0x01;
    int tamper = kind != EVENT_OTHER && (b[2] & 0x40);
    int delay = kind == EVENT_DOOR && !(b[2] & 0x04);

    char id[8];
    char code[4];
    snprintf(id, sizeof id, "%02x%02x", b[0], b[4]);
    snprintf(code, sizeof code, "%02x", b[2]);
    decoder_logf_bitbuffer(decoder, 1, __func__, bits, "id=%02x%02x code=%02x event_str=%s", b[0], b[4], b[2], event);

    data_record *data = data_make(
            "model",      "",          VT_STRING, "X10-Security",
            "id",         "Device ID", VT_STRING, id,
            "code",       "Code",      VT_STRING, code,
            "event",      "Event",     VT_STRING, event,
            "delay",      "Delay",     VT_COND,   delay, VT_INT, 1,
            "battery_ok", "Battery",   VT_COND,   low_battery, VT_INT, 0,
            "tamper",     "Tamper",    VT_COND,   tamper, VT_INT, 1,
            "mic",        "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *x10_sec_output_fields[] = {
        "model", "id", "code", "event", "delay", "battery_ok", "tamper", "mic", nullptr};

} // namespace

extern const r_decoder x10_sec = {
        .name = "X10 Security",
        .modulation = OOK_PPM,
        .short_us = 562,
        .long_us = 1687,
        .reset_us = 6000,
        .gap_us = 2200,
        .decode_cb = &x10_sec_callback,
        .fields = x10_sec_output_fields,
};
