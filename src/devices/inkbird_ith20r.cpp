// Inkbird ITH-20R thermo-hygrometer with an optional second probe, FSK NRZ
// at 10 kbit/s.
//
// After the preamble aa aa aa 2d d4 the frame holds up to 19 bytes:
//
//     b0..b3   fixed header     b4       sensor number
//     b5 b6    unknown          b7       battery, percent
//     b8 b9    id, little endian
//     b10 b11  temperature, b12 b13 second probe temperature: signed,
//              little endian, 0.1 C
//     b14 b15  humidity, little endian, 0.1 %
//     b16 b17  CRC-16 (reflected polynomial 0xa001, init 0x86f4) of b0 to
//              b15, little endian
//     b18      unknown
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t PREAMBLE[] = {0xaa, 0xaa, 0xaa, 0x2d, 0xd4};
constexpr unsigned PREAMBLE_BITS = 40;
constexpr unsigned FRAME_BITS = 152;

int inkbird_ith20r_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned row_bits = bits->bits_per_row[0];
    if (bits->num_rows != 1 || row_bits <= 186) {
        decoder_logf(decoder, 2, __func__, "bit_per_row %u out of range", row_bits);
        return DECODE_ABORT_LENGTH;
    }

    unsigned pos = bitbuffer_search(bits, 0, 0, PREAMBLE, PREAMBLE_BITS);
    if (pos >= row_bits)
        return DECODE_FAIL_SANITY;
    pos += PREAMBLE_BITS;
    unsigned len = row_bits - pos;
    decoder_logf(decoder, 2, __func__, "start_pos=%u len=%u", pos, len);
    // the last byte is not needed whole
    if (len + 7 <= FRAME_BITS - 1) {
        decoder_logf(decoder, 1, __func__, "%u too short", len);
        return DECODE_ABORT_LENGTH;
    }

    uint8_t b[19] = {0};
    bitbuffer_extract_bytes(bits, 0, pos, b, len < FRAME_BITS ? len : FRAME_BITS);

    int crc = crc16lsb(b, 16, 0xa001, 0x86f4);
    int crc_stored = b[16] | (b[17] << 8);
    decoder_logf(decoder, 2, __func__, "CRC 0x%04X = 0x%04X", crc, crc_stored);
    if (crc != crc_stored) {
        decoder_logf(decoder, 1, __func__, "CRC check failed (0x%04X != 0x%04X)", crc, crc_stored);
        return DECODE_FAIL_MIC;
    }

    uint32_t dword0 = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    decoder_logf(decoder, 1, __func__, "dword0-3= 0x%08X word5-6= 0x%04X byte18= 0x%02X",
            dword0, b[5] | (b[6] << 8), b[18]);

    int id = b[8] | (b[9] << 8);
    float temp_c = static_cast<int16_t>(b[10] | (b[11] << 8)) * 0.1f;
    float temp2_c = static_cast<int16_t>(b[12] | (b[13] << 8)) * 0.1f;
    float humidity = (b[14] | (b[15] << 8)) * 0.1f;

    data_record *data = data_make(
            "model",           "",             VT_STRING, "Inkbird-ITH20R",
            "id",              "",             VT_INT,    id,
            "battery",         "Battery",      VT_INT,    b[7],
            "sensor_num",      "",             VT_INT,    b[4],
            "mic",             "Integrity",    VT_STRING, "CRC",
            "temperature_C",   "Temperature",  VT_FORMAT, "%.1f C", VT_DOUBLE, static_cast<double>(temp_c),
            "temperature_2_C", "Temperature2", VT_FORMAT, "%.1f C", VT_DOUBLE, static_cast<double>(temp2_c),
            "humidity",        "Humidity",     VT_FORMAT, "%.1f %%", VT_DOUBLE, static_cast<double>(humidity),
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *inkbird_ith20r_output_fields[] = {
        "model",
        "id",
        "battery",
        "sensor_num",
        "mic",
        "temperature_C",
        "temperature_2_C",
        "humidity",
        nullptr,
};

} // namespace

extern const r_decoder inkbird_ith20r = {
        .name = "Inkbird ITH-20R temperature humidity sensor",
        .modulation = FSK_PCM,
        .short_us = 100,
        .long_us = 100,
        .reset_us = 4000,
        .decode_cb = &inkbird_ith20r_callback,
        .fields = inkbird_ith20r_output_fields,
};
