// Oregon Scientific version 1 thermometers (THN128, THR138, ...).
//
// Manchester coded at about 342 bit/s behind a preamble of 12 clock pulses
// and a long sync pulse (the slicer's own framing). One message of 32 bits,
// four bytes each sent least significant bit first. After reversing them:
//
//     byte 0  CC?? IIII   C channel - 1, I sensor id (new on battery change)
//     byte 1  UUUU TTTT   temperature units and tenths
//     byte 2  B?S? DDDD   B battery low, S minus sign, D temperature tens
//     byte 3  KKKK KKKK   sum of bytes 0 to 2, its carry added back
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned OSV1_MESSAGE_BITS = 32;

int oregon_scientific_v1_callback(r_decoder *decoder, bitbuffer *bits)
{
    int events = 0;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        if (bits->bits_per_row[row] != OSV1_MESSAGE_BITS)
            continue;
        const uint8_t *b = bits->row_data[row];
        if (b[0] == 0xff && b[1] == 0xff && b[2] == 0xff && b[3] == 0xff) {
            decoder_log(decoder, 2, __func__, "DECODE_FAIL_SANITY data all 0xff");
            continue;
        }

        uint8_t r[4];
        for (unsigned i = 0; i < 4; ++i)
            r[i] = reverse8(b[i]);
        int sum = r[0] + r[1] + r[2];
        if (r[3] != (sum >> 8) + (sum & 0xff) || r[3] == 0)
            continue;

        auto lo = [&](unsigned k) { return r[k] & 0x0f; };
        auto hi = [&](unsigned k) { return r[k] >> 4; };
        double temp_c = lo(1) * 0.1 + hi(1) + lo(2) * 10;
        if (hi(2) & 0x2)
            temp_c = -temp_c;

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Oregon-v1",
                "id",            "SID",         VT_INT,    lo(0),
                "channel",       "Channel",     VT_INT,    ((hi(0) >> 2) & 3) + 1,
                "battery_ok",    "Battery",     VT_INT,    (hi(2) & 0x8) == 0,
                "temperature_C", "Temperature", VT_FORMAT, "%.01f C", VT_DOUBLE, temp_c,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        ++events;
    }
    return events;
}

constexpr const char *oregon_scientific_v1_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder oregon_scientific_v1 = {
        .name = "OSv1 Temperature Sensor",
        .modulation = OOK_MC_OSV1,
        .short_us = 1465,
        .long_us = 0,
        .reset_us = 14000,
        .gap_us = 3500,
        .sync_us = 5780,
        .decode_cb = &oregon_scientific_v1_callback,
        .fields = oregon_scientific_v1_output_fields,
};
