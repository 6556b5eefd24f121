// Efergy optical pulse counters, which read the LED of an electricity
// meter, FSK pulse width coded.
//
// 12 bytes, sent after a run of preamble bits that the row may still start
// with:
//
//     II II II xxTT xx xx xx xx NN xx KK KK
//
// I id (its first nibble 0), T the interval code (bits 5-4: 30, 60, 90 or
// 120 s), N the pulses counted in the interval, K the CRC-16 of polynomial
// 0x1021, init 0, over the ten bytes before it; x unknown. The energy per
// pulse depends on the meter, which the message does not name, so every
// message is reported once for each of five common meter rates. The slicer
// may hand over the message inverted; it then starts with ones.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/efergy.h"
#include "util.h"

namespace {

// pulses per kWh, in reporting order
constexpr int EFERGY_METER_RATES[] = {4000, 3200, 2000, 1000, 500};

int efergy_optical_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 96 || len > 100)
        return DECODE_ABORT_LENGTH;
    if (!efergy_realign(bits, 96))
        return DECODE_ABORT_EARLY;
    uint8_t *b = bits->row_data[0];
    if ((b[0] >> 4) == 0xF) {
        for (unsigned i = 0; i < 12; ++i)
            b[i] = static_cast<uint8_t>(~b[i]);
    }

    if (b[8] == 0 && b[9] == 0 && b[10] == 0 && b[11] == 0)
        return DECODE_FAIL_SANITY;
    if (crc16(b, 10, 0x1021, 0) != ((b[10] << 8) | b[11])) {
        decoder_log(decoder, 1, __func__, "CRC error.");
        return DECODE_FAIL_MIC;
    }

    int id = (b[0] << 16) | (b[1] << 8) | b[2];
    int pulse_count = b[8];
    int interval_s = 30 * (((b[3] >> 4) & 0x03) + 1);

    for (int rate : EFERGY_METER_RATES) {
        // the energy of one hour at the pulse rate of the interval, in single
        // precision
        float energy = (3600.0f / static_cast<float>(interval_s)) * (static_cast<float>(pulse_count) / static_cast<float>(rate));
        data_record *data = data_make(
                "model",      "Model",       VT_STRING, "Efergy-Optical",
                "id",         "",            VT_INT,    id,
                "pulses",     "Pulse-rate",  VT_INT,    rate,
                "pulsecount", "Pulse-count", VT_INT,    pulse_count,
                "energy_kWh", "Energy",      VT_FORMAT, "%.03f kWh", VT_DOUBLE, static_cast<double>(energy),
                "mic",        "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
    }
    return 1;
}

constexpr const char *efergy_optical_output_fields[] = {
        "model",
        "id",
        "pulses",
        "pulsecount",
        "energy_kWh",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder efergy_optical = {
        .name = "Efergy Optical",
        .modulation = FSK_PWM,
        .short_us = 64,
        .long_us = 136,
        .reset_us = 400,
        .sync_us = 500,
        .decode_cb = &efergy_optical_callback,
        .fields = efergy_optical_output_fields,
};
