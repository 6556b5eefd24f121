// DSC security contacts (door and window contacts, motion detectors) and
// the WS4945, which sends the same message at about half the bit rate. OOK,
// pulse code: a 1 is a short pulse.
//
// A row of 48 to 70 bits: a start nibble, then four data bytes, each after
// a 1 sync bit, then the CRC byte:
//
//     SSSS DDDDDDDD 1 EEEEEEEE 1 EEEEEEEE 1 EEEEEEEE 1 CCCCCCCC
//
// S start nibble (never 0, so the row's first byte is above 0x0f); D the
// status byte: bit 7 and bit 2 together flag an exception (bit 7 clear or
// bit 2 set), 6 clear on an event, 5 activity, 4 second tamper, 3 low
// battery, 1 closed, 0 clear on the first tamper; E the 24-bit electronic
// serial number; C the reflected CRC-8 (poly 0xf5, init 0x3d) of the status
// and serial bytes, so the CRC over all five bytes is 0.
//
// Every row is a message of its own; each good row gives a record.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned DSC_MIN_BITS = 48;
constexpr unsigned DSC_MAX_BITS = 70;

int dsc_callback(r_decoder *decoder, bitbuffer *bits)
{
    int valid = 0;
    int result = 0;

    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        if (len == 0) {
            result = DECODE_ABORT_EARLY;
            continue;
        }
        decoder_logf(decoder, 2, __func__, "row %u bit count %u", row, len);
        if (len < DSC_MIN_BITS || len > DSC_MAX_BITS) {
            decoder_logf(decoder, 2, __func__, "row %u invalid bit count %u", row, len);
            result = DECODE_ABORT_EARLY;
            continue;
        }

        const uint8_t *b = bits->row_data[row];
        if (b[0] <= 0x0f || !(b[1] & 0x08) || !(b[2] & 0x04) || !(b[3] & 0x02) || !(b[4] & 0x01)) {
            decoder_log_bitrow(decoder, 2, __func__, b, 40, "Invalid start/sync bits ");
            result = DECODE_ABORT_EARLY;
            continue;
        }

        // drop the sync bits
        uint8_t d[5];
        d[0] = static_cast<uint8_t>(b[0] << 4 | b[1] >> 4);
        d[1] = static_cast<uint8_t>(b[1] << 5 | b[2] >> 3);
        d[2] = static_cast<uint8_t>(b[2] << 6 | b[3] >> 2);
        d[3] = static_cast<uint8_t>(b[3] << 7 | b[4] >> 1);
        d[4] = b[5];

        if (d[0] == 0xff && d[1] == 0xff && d[2] == 0xff && d[3] == 0xff) {
            result = DECODE_FAIL_SANITY;
            continue;
        }

        decoder_log_bitrow(decoder, 1, __func__, d, 40, "Contact Raw Data");
        int esn = d[1] << 16 | d[2] << 8 | d[3];
        int status = d[0];

        if (crc8le(d, 5, 0xf5, 0x3d) != 0) {
            decoder_logf(decoder, 1, __func__, "Contact bad CRC: %06X, Status: %02X, CRC: %02X", esn, status, d[4]);
            result = DECODE_FAIL_MIC;
            continue;
        }

        char esn_str[7];
        snprintf(esn_str, sizeof esn_str, "%06x", esn);
        char status_str[3];
        snprintf(status_str, sizeof status_str, "%02x", status);

        data_record *data = data_make(
                "model",      "",          VT_STRING, "DSC-Security",
                "id",         "",          VT_INT,    esn,
                "closed",     "",          VT_INT,    (status >> 1) & 1,
                "event",      "",          VT_INT,    (status & 0x40) == 0,
                "tamper",     "",          VT_INT,    (status & 0x11) != 0x01,
                "battery_ok", "Battery",   VT_INT,    (status & 0x08) == 0,
                "xactivity",  "",          VT_INT,    (status >> 5) & 1,
                "xtamper1",   "",          VT_INT,    (status & 0x01) == 0,
                "xtamper2",   "",          VT_INT,    (status >> 4) & 1,
                "exception",  "",          VT_INT,    (status & 0x80) == 0 || (status & 0x04) != 0,
                "esn",        "",          VT_STRING, esn_str,
                "status",     "",          VT_INT,    status,
                "status_hex", "",          VT_STRING, status_str,
                "mic",        "Integrity", VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        ++valid;
    }

    return valid > 0 ? 1 : result;
}

constexpr const char *dsc_output_fields[] = {
        "model",
        "id",
        "closed",
        "event",
        "tamper",
        "status",
        "battery_ok",
        "esn",
        "exception",
        "status_hex",
        "xactivity",
        "xtamper1",
        "xtamper2",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder dsc_security = {
        .name = "DSC Security Contact",
        .modulation = OOK_PCM,
        .short_us = 250,
        .long_us = 500,
        .reset_us = 5000,
        .decode_cb = &dsc_callback,
        .fields = dsc_output_fields,
};

extern const r_decoder dsc_security_ws4945 = {
        .name = "DSC Security Contact (WS4945)",
        .modulation = OOK_PCM,
        .short_us = 536,
        .long_us = 1072,
        .reset_us = 9000,
        .decode_cb = &dsc_callback,
        .fields = dsc_output_fields,
};
