// Maverick XR-30 wireless barbecue thermometer, FSK at about 2.8 kbit/s.
//
// One row of 104 bits: the preamble aa aa aa (its first bit may be lost to
// the slicer), the sync d3 91 d3 91, then
//
//     FFFFAAAA AAAAAABB BBBBBBBB CCCCCCCC CCCCCCCC
//
// F flags (0 default, 5 while pairing), A probe 1 and B probe 2 temperature
// in C offset by 532 (10 bits each), C a check word: XORed with the LFSR
// digest (generator 0x8810, key 0x0d42) of the three data bytes it gives
// the session id of the pairing.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t XR30_HEADER[] = {0xaa, 0xaa, 0xaa, 0xd3, 0x91, 0xd3, 0x91};

int maverick_xr30_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[0] != 104)
        return DECODE_ABORT_LENGTH;

    unsigned start;
    if (bits->row_data[0][0] == 0x55)
        start = 7;
    else if (bits->row_data[0][0] == 0xaa)
        start = 8;
    else
        return DECODE_ABORT_EARLY;

    uint8_t x[12];
    bitbuffer_extract_bytes(bits, 0, start, x, 96);
    for (unsigned i = 0; i < sizeof XR30_HEADER; ++i) {
        if (x[i] != XR30_HEADER[i])
            return DECODE_ABORT_EARLY;
    }

    int flags = x[7] >> 4;
    const char *status = flags == 0 ? "default" : flags == 5 ? "init" : "unknown";
    int t1 = ((x[7] & 0x0f) << 6) | (x[8] >> 2);
    int t2 = ((x[8] & 0x03) << 8) | x[9];
    int digest = lfsr_digest16(&x[7], 3, 0x8810, 0x0d42);
    int chk = (x[10] << 8) | x[11];
    int session_id = digest ^ chk;

    if (decoder->verbose >= 1) {
        // longer than decoder_logf keeps
        char msg[128];
        snprintf(msg, sizeof msg, "sync %08x, flags %0x, t1 %d, t2 %d, digest %04x, chk_data %02x%02x%02x, digest xor'ed: %04x",
                0xd391d391u, flags, t1, t2, chk, x[7], x[8], x[9], session_id);
        decoder_log(decoder, 1, __func__, msg);
    }

    data_record *data = data_make(
            "model",           "",                   VT_STRING, "Maverick-XR30",
            "id",              "Session_ID",         VT_INT,    session_id,
            "status",          "Status",             VT_STRING, status,
            "temperature_1_C", "TemperatureSensor1", VT_FORMAT, "%.02f C", VT_DOUBLE, static_cast<double>(t1 - 532),
            "temperature_2_C", "TemperatureSensor2", VT_FORMAT, "%.02f C", VT_DOUBLE, static_cast<double>(t2 - 532),
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// A record never carries "mic": the check word is spent on the session id.
constexpr const char *maverick_xr30_output_fields[] = {
        "model",
        "id",
        "status",
        "temperature_1_C",
        "temperature_2_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder maverick_xr30 = {
        .name = "Maverick XR-30 BBQ Sensor",
        .modulation = FSK_PCM,
        .short_us = 360,
        .long_us = 360,
        .reset_us = 4096,
        .decode_cb = &maverick_xr30_callback,
        .fields = maverick_xr30_output_fields,
};
