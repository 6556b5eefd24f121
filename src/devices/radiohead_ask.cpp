// RadioHead ASK packets (the amplitude-shift-keyed link of the RadioHead
// library, used by many hobby transmitters) and the Sensible Living plant
// moisture sensor that speaks it.
//
// After a training preamble and the start symbol (55 55 55 51 cd), every
// byte is sent as two 6-bit symbols of a DC-balanced 4-to-6 code, high
// nibble first, each symbol least significant bit first:
//
//     LL TT FF II GG [payload] CC CC
//
// L message length (itself, the header, the payload and the check), T to,
// F from, I id, G flags, C the CRC-16/X-25 of everything before it, low
// byte first.
//
// Sensible Living payload (bytes 5-10 of the message): sensor count,
// alarms, sensor value (big-endian), battery in units of 10 mV
// (big-endian); its header carries the house id (byte 1), module id
// (bytes 2-3) and sensor type (byte 4).
#include <cstdint>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr int MAX_MESSAGE_LEN = 60;
constexpr int MIN_MESSAGE_LEN = 2;
constexpr unsigned HEADER_LEN = 7; // length byte, four header bytes, two check bytes
constexpr int SENSIBLE_LIVING_MIN_LEN = 13;
constexpr unsigned PREAMBLE_BITS = 40;
constexpr unsigned BITS_PER_BYTE = 12;

const uint8_t symbols[16] = {
        0x0d, 0x0e, 0x13, 0x15, 0x16, 0x19, 0x1a, 0x1c, 0x23, 0x25, 0x26, 0x29, 0x2a, 0x2c, 0x32, 0x34};

int symbol_6to4(uint8_t code)
{
    for (int i = 0; i < 16; ++i) {
        if (symbols[i] == code)
            return i;
    }
    return -1;
}

// Two bytes at `pos` of row 0; bits past the row's end read as zero, which
// is what the slicer dropped of a last symbol that ends in low bits.
void extract16(const bitbuffer *bits, unsigned pos, uint8_t *out)
{
    unsigned len = bits->bits_per_row[0];
    out[0] = 0;
    out[1] = 0;
    for (unsigned i = 0; i < 16 && pos + i < len; ++i) {
        if (bitbuffer_get_bit(bits, 0, pos + i))
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
}

// Fills `msg` (zeroed here) and returns the message length, or a result code.
int radiohead_ask_extract(r_decoder *decoder, bitbuffer *bits, uint8_t *msg)
{
    static const uint8_t preamble[] = {0x55, 0x55, 0x55, 0x51, 0xcd};

    memset(msg, 0, MAX_MESSAGE_LEN);
    unsigned len = bits->num_rows > 0 ? bits->bits_per_row[0] : 0;
    unsigned p = bitbuffer_search(bits, 0, 0, preamble, PREAMBLE_BITS);
    if (p >= len) {
        decoder_log(decoder, 2, __func__, "preamble not found");
        return DECODE_ABORT_EARLY;
    }

    // The length is known after the first byte; until then (and for a row
    // that ends at the preamble) the longest message is expected.
    int msg_len = MAX_MESSAGE_LEN;
    int n = 0;
    for (unsigned pos = p + PREAMBLE_BITS; n < msg_len && pos < len; pos += BITS_PER_BYTE) {
        uint8_t raw[2];
        extract16(bits, pos, raw);
        uint8_t b0 = reverse8(raw[0]);
        uint8_t b1 = reverse8(raw[1]);
        uint8_t high_code = b0 & 0x3f;
        uint8_t low_code = static_cast<uint8_t>(((b1 << 2) & 0x3f) | (b0 >> 6));
        int high = symbol_6to4(high_code);
        if (high < 0) {
            decoder_logf(decoder, 1, __func__, "Error on 6to4 decoding high nibble: %X", high_code);
            return DECODE_FAIL_SANITY;
        }
        int low = symbol_6to4(low_code);
        if (low < 0) {
            decoder_logf(decoder, 1, __func__, "Error on 6to4 decoding low nibble: %X", low_code);
            return DECODE_FAIL_SANITY;
        }
        msg[n] = static_cast<uint8_t>(high << 4 | low);
        if (n == 0) {
            msg_len = msg[0];
            if (msg_len < MIN_MESSAGE_LEN || msg_len > MAX_MESSAGE_LEN)
                break;
        }
        ++n;
    }

    if (msg_len < MIN_MESSAGE_LEN) {
        decoder_log(decoder, 2, __func__, "message too short to contain crc");
        return DECODE_ABORT_LENGTH;
    }
    if (msg_len > MAX_MESSAGE_LEN) {
        decoder_logf(decoder, 2, __func__, "message too long: %d", msg_len);
        return DECODE_ABORT_LENGTH;
    }

    uint16_t crc = static_cast<uint16_t>(~crc16lsb(msg, static_cast<unsigned>(msg_len - 2), 0x8408, 0xffff));
    uint16_t stored = static_cast<uint16_t>(msg[msg_len - 1] << 8 | msg[msg_len - 2]);
    if (crc != stored) {
        decoder_logf(decoder, 1, __func__, "CRC error: %04X != %04X", crc, stored);
        return DECODE_FAIL_MIC;
    }
    return msg_len;
}

int radiohead_ask_callback(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t msg[MAX_MESSAGE_LEN];
    int msg_len = radiohead_ask_extract(decoder, bits, msg);
    if (msg_len <= 0)
        return msg_len;

    int data_len = msg_len - static_cast<int>(HEADER_LEN);
    if (data_len <= 0)
        return DECODE_FAIL_SANITY;

    int payload[MAX_MESSAGE_LEN];
    for (int i = 0; i < data_len; ++i)
        payload[i] = msg[5 + i];

    data_record *data = data_make(
            "model",   "",          VT_STRING, "RadioHead-ASK",
            "len",     "Data len",  VT_INT,    data_len,
            "to",      "To",        VT_INT,    static_cast<int>(msg[1]),
            "from",    "From",      VT_INT,    static_cast<int>(msg[2]),
            "id",      "Id",        VT_INT,    static_cast<int>(msg[3]),
            "flags",   "Flags",     VT_INT,    static_cast<int>(msg[4]),
            "payload", "Payload",   VT_ARRAY,  data_array(data_len, VT_INT, payload),
            "mic",     "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int sensible_living_callback(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t msg[MAX_MESSAGE_LEN];
    int msg_len = radiohead_ask_extract(decoder, bits, msg);
    if (msg_len <= 0)
        return msg_len;
    // the readings fill bytes 1 to 10
    if (msg_len < SENSIBLE_LIVING_MIN_LEN)
        return DECODE_ABORT_LENGTH;

    data_record *data = data_make(
            "model",        "",                VT_STRING, "SensibleLiving-Moisture",
            "house_id",     "House ID",        VT_INT,    static_cast<int>(msg[1]),
            "module_id",    "Module ID",       VT_INT,    msg[2] << 8 | msg[3],
            "sensor_type",  "Sensor Type",     VT_INT,    static_cast<int>(msg[4]),
            "sensor_count", "Sensor Count",    VT_INT,    static_cast<int>(msg[5]),
            "alarms",       "Alarms",          VT_INT,    static_cast<int>(msg[6]),
            "sensor_value", "Sensor Value",    VT_INT,    msg[7] << 8 | msg[8],
            "battery_mV",   "Battery Voltage", VT_INT,    (msg[9] << 8 | msg[10]) * 10,
            "mic",          "Integrity",       VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *radiohead_ask_output_fields[] = {
        "model", "len", "to", "from", "id", "flags", "payload", "mic", nullptr};

constexpr const char *sensible_living_output_fields[] = {
        "model", "house_id", "module_id", "sensor_type", "sensor_count", "alarms", "sensor_value", "battery_mV",
        "mic", nullptr};

} // namespace

extern const r_decoder radiohead_ask = {
        .name = "Radiohead ASK",
        .modulation = OOK_PCM,
        .short_us = 500,
        .long_us = 500,
        .reset_us = 2500,
        .decode_cb = &radiohead_ask_callback,
        .fields = radiohead_ask_output_fields,
};

extern const r_decoder sensible_living = {
        .name = "Sensible Living Mini-Plant Moisture Sensor",
        .modulation = OOK_PCM,
        .short_us = 1000,
        .long_us = 1000,
        .reset_us = 5000,
        .decode_cb = &sensible_living_callback,
        .fields = sensible_living_output_fields,
};
