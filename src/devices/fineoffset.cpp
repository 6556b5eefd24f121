// Fine Offset Electronics weather sensors, sold under many brands (Ambient
// Weather, Ecowitt, Froggit, Misol, Renkforce, Telldus, Alecto, ...).
//
// All of them protect their messages with the CRC-8 of polynomial 0x31
// (init 0), most also with a plain byte sum.
//
// WH2 family, OOK pulse width coded (short pulse = 1), one row per message:
//
//     [preamble] TTTT IIII IIII tttt tttt tttt HHHH HHHH CCCC CCCC
//
// T sensor type (always 4), I id, t temperature (12 bits, 0.1 C; sign and
// magnitude, or offset by 400 on the WH5), H humidity (0xff: none), C CRC.
// The variants differ in preamble length (7, 8 or 9 bits) and in a trailing
// byte on the WH2A; the length of the row tells them apart. The WH5 and the
// Rosenborg 66796 send the same 47 bits but encode the temperature
// differently, so users of the latter create the decoder with "no-wh5".
//
// WH24/WH65B, WH25, WH32, WH32B, WH0290 and WH51, FSK at 17.24 kbit/s (58 us
// per bit), NRZ: each message follows the preamble aa 2d d4 (after a run of
// aa), and the row length tells the families apart because the packages of
// each family have their own length.
//
// WH0530 rain gauges and the Alecto WS-1200 variants, OOK pulse width coded
// like the WH2 with a 7-bit preamble of ones.
//
// WH1080/WH3080 weather stations, sent either OOK pulse width coded after 8
// ones or FSK after aa 2d d4: both radios carry the same 10-byte message, so
// one decode path serves both definitions.
//
// Ambient Weather WH31E thermo-hygrometers, FSK at 56 us per bit after
// aa 2d d4, with the CRC and the sum of the FSK families.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "logger.h"
#include "util.h"

extern const r_decoder fineoffset_WH2;

namespace {

// The FSK sync word that the transmitters' radio chips send after the
// alternating preamble.
constexpr uint8_t FSK_PREAMBLE[] = {0xaa, 0x2d, 0xd4};
constexpr unsigned FSK_PREAMBLE_BITS = 24;

constexpr uint8_t CRC8_POLY = 0x31;

uint8_t fo_crc8(const uint8_t *b, unsigned num_bytes)
{
    return crc8(b, num_bytes, CRC8_POLY, 0);
}

uint8_t sum8(const uint8_t *b, unsigned num_bytes)
{
    return static_cast<uint8_t>(add_bytes(b, num_bytes));
}

// ---- WH2, WH2A, WH5, Rosenborg 66796, Telldus Proove ------------------------

int fineoffset_WH2_callback(r_decoder *decoder, bitbuffer *bits)
{
    const uint8_t *b = bits->row_data[0];
    unsigned len = bits->bits_per_row[0];
    bool no_wh5 = decoder->instance_ctx != nullptr;

    const char *model;
    int model_code;
    unsigned start;
    unsigned num_bits;
    if (len == 48 && b[0] == 0xff) {
        model = "Fineoffset-WH2";
        model_code = 2;
        start = 8;
        num_bits = 40;
    } else if (len == 55 && b[0] == 0xfe) {
        // one byte more than the WH2, of unknown meaning
        model = "Fineoffset-WH2A";
        model_code = 3;
        start = 7;
        num_bits = 48;
    } else if (len == 47 && b[0] == 0xfe) {
        model = no_wh5 ? "Rosenborg-66796" : "Fineoffset-WH5";
        model_code = no_wh5 ? 6 : 5;
        start = 7;
        num_bits = 40;
    } else if (len == 49 && b[0] == 0xff && (b[1] & 0x80)) {
        model = "Fineoffset-TelldusProove";
        model_code = 7;
        start = 9;
        num_bits = 40;
    } else {
        return DECODE_ABORT_LENGTH;
    }

    uint8_t d[6];
    bitbuffer_extract_bytes(bits, 0, start, d, num_bits);

    if (fo_crc8(d, 4) != d[4])
        return DECODE_FAIL_MIC;

    int type = d[0] >> 4;
    if (type != 4) {
        decoder_logf(decoder, 1, __func__, "Unknown type: (%d) %d", model_code, type);
        return DECODE_FAIL_SANITY;
    }

    int id = ((d[0] & 0x0f) << 4) | (d[1] >> 4);
    int temp_raw = ((d[1] & 0x0f) << 8) | d[2];
    int temp;
    if (model_code == 5)
        temp = temp_raw - 400; // the WH5 offsets the temperature by 40 C
    else if (temp_raw & 0x800)
        temp = -(temp_raw & 0x7ff);
    else
        temp = temp_raw;
    int humidity = d[3];

    data_record *data = data_make(
            "model",         "",            VT_STRING, model,
            "id",            "ID",          VT_INT,    id,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, temp * 0.1,
            "humidity",      "Humidity",    VT_COND,   humidity != 0xff, VT_FORMAT, "%u %%", VT_INT, humidity,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// The argument "no-wh5" selects the Rosenborg reading of 47-bit messages.
// The context is one heap block so that the instance's release frees it.
r_decoder *fineoffset_WH2_create(char *arg)
{
    r_decoder *decoder = create_device(&fineoffset_WH2);
    if (!decoder) {
        fprintf(stderr, "fineoffset_WH2_create() failed\n");
        return nullptr;
    }
    if (arg && std::strcmp(arg, "no-wh5") == 0) {
        auto *quirk = static_cast<int32_t *>(malloc(sizeof(int32_t)));
        if (!quirk) {
            WARN_MALLOC("fineoffset_WH2_create");
            free(decoder);
            return nullptr;
        }
        *quirk = 1;
        decoder->instance_ctx = quirk;
    }
    return decoder;
}

// ---- WH0290 particulate sensor -----------------------------------------------

// 8 bytes after the preamble:
//
//     FF II ?P PP BB BB CC SS
//
// F family 0x42, I id, ? unknown bit, P 14-bit PM2.5 in 0.1 ug/m3, B two
// battery bits then 14-bit estimated PM10 in 0.1 ug/m3, C CRC, S sum.
// The third battery bit sits above the PM2.5 value.
int fineoffset_WH0290_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    unsigned pos = bitbuffer_search(bits, 0, 0, FSK_PREAMBLE, FSK_PREAMBLE_BITS);
    if (len < pos + FSK_PREAMBLE_BITS + 64) {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "short package. Row length: %u. Header index: %u",
                len, pos + FSK_PREAMBLE_BITS);
        return DECODE_ABORT_LENGTH;
    }
    uint8_t b[8];
    bitbuffer_extract_bytes(bits, 0, pos + FSK_PREAMBLE_BITS, b, 64);

    uint8_t crc = fo_crc8(b, 6);
    uint8_t sum = sum8(b, 7);
    if (crc != b[6] || sum != b[7]) {
        decoder_logf(decoder, 1, __func__, "Checksum error: %02x %02x", crc, sum);
        return DECODE_FAIL_MIC;
    }

    int family = b[0];
    int id = b[1];
    int unknown1 = b[2] >> 7;
    int battery_bars = (b[4] >> 6) | ((b[2] >> 4) & 0x04);
    int pm25 = (((b[2] & 0x3f) << 8) | b[3]) / 10;
    int pm100 = (((b[4] & 0x3f) << 8) | b[5]) / 10;

    data_record *data = data_make(
            "model",                  "",                                           VT_STRING, "Fineoffset-WH0290",
            "id",                     "ID",                                         VT_INT,    id,
            "battery_ok",             "Battery Level",                              VT_FORMAT, "%.1f", VT_DOUBLE, battery_bars * 0.2,
            "pm2_5_ug_m3",            "2.5um Fine Particulate Matter",              VT_FORMAT, "%i ug/m3", VT_INT, pm25,
            "estimated_pm10_0_ug_m3", "Estimate of 10um Coarse Particulate Matter", VT_FORMAT, "%i ug/m3", VT_INT, pm100,
            "family",                 "FAMILY",                                     VT_INT,    family,
            "unknown1",               "UNKNOWN1",                                   VT_INT,    unknown1,
            "mic",                    "Integrity",                                  VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// ---- WH24, WH65B, HP1000, Misol WS2320 weather stations ---------------------

// 17 bytes after the preamble:
//
//     FF II DD VT TT HH WW GG RR RR UU UU LL LL LL CC SS
//
// F family 0x24, I id, D wind direction (bit 8 in V), V flags: bit 7 the
// ninth direction bit, bit 4 the ninth speed bit, bit 3 low battery, bits
// 2-0 the top of the temperature; T 11-bit temperature + 400 in 0.1 C,
// H humidity, W wind speed, G gust, R rain counter, U UV reading, L light in
// 0.1 lux, C CRC, S sum. All-ones fields mean "no sensor".
//
// The WH65B sends the same layout with other scaling; it is recognised by a
// longer package (more bits after the message, or a later preamble).

// Upper bounds of the raw UV reading for each UV index 0 to 12.
constexpr int UV_INDEX_BOUNDS[] = {432, 851, 1210, 1570, 2017, 2450, 2761, 3100, 3512, 3918, 4277, 4650, 5029};

int uv_index(int uv_raw)
{
    int index = 0;
    for (int bound : UV_INDEX_BOUNDS) {
        if (uv_raw <= bound)
            return index;
        ++index;
    }
    return index;
}

int fineoffset_WH24_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    unsigned pos = bitbuffer_search(bits, 0, 0, FSK_PREAMBLE, FSK_PREAMBLE_BITS);
    unsigned start = pos + FSK_PREAMBLE_BITS;
    if (len < start + 136) {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "Fineoffset_WH24: short package. Header index: %u", start);
        return DECODE_ABORT_LENGTH;
    }
    bool wh65b = len - start - 136 > 7 || start > 60;

    uint8_t b[17];
    bitbuffer_extract_bytes(bits, 0, start, b, 136);
    decoder_logf_bitrow(decoder, 1, __func__, b, 136, "Raw @ bit_offset [%u]", start);

    if (b[0] != 0x24)
        return DECODE_FAIL_SANITY;

    uint8_t crc = fo_crc8(b, 15);
    uint8_t sum = sum8(b, 16);
    if (crc != b[15] || sum != b[16]) {
        decoder_logf(decoder, 1, __func__, "Fineoffset_WH24: Checksum error: %02x %02x", crc, sum);
        return DECODE_FAIL_MIC;
    }

    int id = b[1];
    int battery_ok = !(b[3] & 0x08);
    int wind_dir = ((b[3] & 0x80) << 1) | b[2];
    int temp_raw = ((b[3] & 0x07) << 8) | b[4];
    int humidity = b[5];
    int speed_raw = ((b[3] & 0x10) << 4) | b[6];
    int gust_raw = b[7];
    int rain_raw = (b[8] << 8) | b[9];
    int uv_raw = (b[10] << 8) | b[11];
    int light_raw = (b[12] << 16) | (b[13] << 8) | b[14];

    double wind_factor = wh65b ? 0.51 : 1.12;
    double rain_factor = wh65b ? 0.254 : 0.3;

    data_record *data = data_make(
            "model",         "",               VT_STRING, wh65b ? "Fineoffset-WH65B" : "Fineoffset-WH24",
            "id",            "ID",             VT_INT,    id,
            "battery_ok",    "Battery",        VT_INT,    battery_ok,
            "temperature_C", "Temperature",    VT_COND,   temp_raw != 0x7ff, VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
            "humidity",      "Humidity",       VT_COND,   humidity != 0xff, VT_FORMAT, "%u %%", VT_INT, humidity,
            "wind_dir_deg",  "Wind direction", VT_COND,   wind_dir != 0x1ff, VT_INT, wind_dir,
            "wind_avg_m_s",  "Wind speed",     VT_COND,   speed_raw != 0x1ff, VT_FORMAT, "%.1f m/s", VT_DOUBLE, speed_raw * 0.125 * wind_factor,
            "wind_max_m_s",  "Gust speed",     VT_COND,   gust_raw != 0xff, VT_FORMAT, "%.1f m/s", VT_DOUBLE, gust_raw * wind_factor,
            "rain_mm",       "Rainfall",       VT_FORMAT, "%.1f mm", VT_DOUBLE, rain_raw * rain_factor,
            "uv",            "UV",             VT_COND,   uv_raw != 0xffff, VT_INT, uv_raw,
            "uvi",           "UVI",            VT_COND,   uv_raw != 0xffff, VT_INT, uv_index(uv_raw),
            "light_lux",     "Light",          VT_COND,   light_raw != 0xffffff, VT_FORMAT, "%.1f lux", VT_DOUBLE, light_raw * 0.1,
            "mic",           "Integrity",      VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// ---- WH25, WH32, WH32B, with the dispatch of all FSK families ---------------

// 8 bytes after the preamble:
//
//     TI IB TT HH PP PP SS XX
//
// T type (0xe: WH25/WH32B, 0xd: WH32), I id, B flags (bit 3 low battery)
// and the top two temperature bits, T 10-bit temperature + 400 in 0.1 C,
// H humidity, P pressure in 0.1 hPa (0xffff on the outdoor WH32), S sum of
// the six bytes before it, X their XOR with its nibbles swapped (checked on
// the WH25 only). The WH32 types send longer packages than the WH25.
int fineoffset_WH25_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 190)
        return fineoffset_WH0290_callback(decoder, bits);
    if (len < 216)
        return fineoffset_WH24_callback(decoder, bits);
    if (len < 440)
        return DECODE_ABORT_LENGTH;
    bool wh32_package = len >= 511;

    // the sync word is preceded by at least 100 bits of preamble
    unsigned pos = bitbuffer_search(bits, 0, 100, FSK_PREAMBLE, FSK_PREAMBLE_BITS);
    unsigned start = pos + FSK_PREAMBLE_BITS;
    if (len < start + 64) {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "short package. Header index: %u", start);
        return DECODE_ABORT_LENGTH;
    }
    uint8_t b[8];
    bitbuffer_extract_bytes(bits, 0, start, b, 64);

    const char *model;
    const char *failure = nullptr;
    if (wh32_package && (b[0] >> 4) == 0xd) {
        model = "Fineoffset-WH32";
        if (sum8(b, 6) != b[6])
            failure = "Checksum error";
    } else {
        if ((b[0] >> 4) != 0xe) {
            decoder_logf(decoder, 1, __func__, "Msg type unknown: %2x", b[0]);
            if (b[0] == 0x41)
                return fineoffset_WH0290_callback(decoder, bits);
            return DECODE_ABORT_EARLY;
        }
        if (sum8(b, 6) != b[6]) {
            failure = "Checksum error";
        } else if (!wh32_package) {
            uint8_t x = xor_bytes(b, 6);
            if (b[7] != static_cast<uint8_t>((x >> 4) | (x << 4)))
                failure = "Bitsum error";
        }
        model = wh32_package ? "Fineoffset-WH32B" : "Fineoffset-WH25";
    }
    if (failure) {
        decoder_log_bitrow(decoder, 1, __func__, b, 64, failure);
        return DECODE_FAIL_MIC;
    }

    int id = ((b[0] & 0x0f) << 4) | (b[1] >> 4);
    int battery_ok = !(b[1] & 0x08);
    int temp_raw = ((b[1] & 0x03) << 8) | b[2];
    int humidity = b[3];
    int pressure_raw = (b[4] << 8) | b[5];

    data_record *data = data_make(
            "model",         "",            VT_STRING, model,
            "id",            "ID",          VT_INT,    id,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "temperature_C", "Temperature", VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
            "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
            "pressure_hPa",  "Pressure",    VT_COND,   pressure_raw != 0xffff, VT_FORMAT, "%.01f hPa", VT_DOUBLE, pressure_raw * 0.1,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// ---- WH51 soil moisture sensor -----------------------------------------------

// 14 bytes after the preamble:
//
//     FF II II II BB ?? MM AA AA ?? ?? ?? CC SS
//
// F family 0x51, I id, B boost (3 bits) and battery in 0.1 V (5 bits),
// M moisture in %, A 9-bit AD reading, C CRC of the 12 bytes before it,
// S sum of the 13 bytes before it.
int fineoffset_WH51_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 120)
        return DECODE_ABORT_LENGTH;
    unsigned pos = bitbuffer_search(bits, 0, 0, FSK_PREAMBLE, FSK_PREAMBLE_BITS);
    unsigned start = pos + FSK_PREAMBLE_BITS;
    if (len < start + 112) {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "short package. Header index: %u", start);
        return DECODE_ABORT_LENGTH;
    }
    uint8_t b[14];
    bitbuffer_extract_bytes(bits, 0, start, b, 112);

    if (b[0] != 0x51) {
        decoder_logf(decoder, 1, __func__, "Msg family unknown: %2x", b[0]);
        return DECODE_ABORT_EARLY;
    }
    const char *failure = nullptr;
    if (sum8(b, 13) != b[13])
        failure = "Checksum error";
    else if (fo_crc8(b, 12) != b[12])
        failure = "Bitsum error";
    if (failure) {
        decoder_log_bitrow(decoder, 1, __func__, b, 112, failure);
        return DECODE_FAIL_MIC;
    }

    char id[7];
    snprintf(id, sizeof(id), "%02x%02x%02x", b[1], b[2], b[3]);
    int boost = b[4] >> 5;
    int battery_mv = (b[4] & 0x1f) * 100;
    // 0.7 V reads as empty, 1.6 V as full; readings outside are passed on as they are
    double battery_level = (battery_mv - 700) / 900.0;
    int moisture = b[6];
    int ad_raw = ((b[7] & 0x01) << 8) | b[8];

    data_record *data = data_make(
            "model",      "",                   VT_STRING, "Fineoffset-WH51",
            "id",         "ID",                 VT_STRING, id,
            "battery_ok", "Battery level",      VT_DOUBLE, battery_level,
            "battery_mV", "Battery",            VT_FORMAT, "%d mV", VT_INT, battery_mv,
            "moisture",   "Moisture",           VT_FORMAT, "%u %%", VT_INT, moisture,
            "boost",      "Transmission boost", VT_INT,    boost,
            "ad_raw",     "AD raw",             VT_INT,    ad_raw,
            "mic",        "Integrity",          VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// ---- WH0530 rain gauge, Alecto WS-1200 v1.0 and v2.0 -------------------------

// Bytes after a 7-bit preamble of ones:
//
//     TI IB TT RR RR ?? CC [SS] [.. .. ..]
//
// T type (3), I id, B flags (bit 3 low battery) and the top three
// temperature bits, T 11-bit temperature + 400 in 0.1 C, R rain counter in
// 0.3 mm, low byte first, ? unknown, C CRC over the bytes before it (so the
// CRC of the bytes including it is 0), S sum. The Alecto v1.0 sends no sum,
// the v2.0 three more bytes; the v2.0 also sends a DCF77 clock message of type 5
// with a BCD date and time.
int output_rain_measurement(r_decoder *decoder, const uint8_t *b, const char *model)
{
    int id = ((b[0] & 0x0f) << 4) | (b[1] >> 4);
    int battery_ok = !(b[1] & 0x08);
    int temp_raw = ((b[1] & 0x07) << 8) | b[2];
    int rain_raw = b[3] | (b[4] << 8);

    data_record *data = data_make(
            "model",         "",            VT_STRING, model,
            "id",            "ID",          VT_INT,    id,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "temperature_C", "Temperature", VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
            "rain_mm",       "Rain",        VT_FORMAT, "%.01f mm", VT_DOUBLE, rain_raw * 0.3,
            "mic",           "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// The preamble's last bit doubles as the top bit of the first message byte,
// so the type shows in the row's second byte.
bool rain_preamble_ok(const uint8_t *row)
{
    return row[0] >= 0xfe && (row[1] >> 5) == 3;
}

int alecto_ws1200v1_callback(r_decoder *decoder, bitbuffer *bits)
{
    if (!rain_preamble_ok(bits->row_data[0]))
        return DECODE_ABORT_LENGTH;
    uint8_t b[7];
    bitbuffer_extract_bytes(bits, 0, 7, b, 56);
    if (fo_crc8(b, 7) != 0) {
        decoder_log_bitrow(decoder, 1, __func__, b, 56, "Alecto WS-1200 v1.0: CRC error ");
        return DECODE_FAIL_MIC;
    }
    return output_rain_measurement(decoder, b, "Alecto-WS1200v1");
}

int alecto_ws1200v2_callback(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t b[11];
    bitbuffer_extract_bytes(bits, 0, 7, b, 88);
    if (fo_crc8(b, 7) != 0) {
        decoder_log_bitrow(decoder, 1, __func__, b, 88, "Alecto WS-1200 v2.0: CRC error ");
        return DECODE_FAIL_MIC;
    }
    if (sum8(b, 7) != b[7]) {
        decoder_log_bitrow(decoder, 1, __func__, b, 88, "Alecto WS-1200 v2.0: Checksum error ");
        return DECODE_FAIL_MIC;
    }
    return output_rain_measurement(decoder, b, "Alecto-WS1200v2");
}

// Clock message: TT II BI YY MM DD hh mm ss CC SS, where T is 0x52, I the
// id, B bit 7 low battery, then the date and time in BCD.
int alecto_ws1200v2_dcf_callback(r_decoder *decoder, bitbuffer *bits)
{
    const uint8_t *row = bits->row_data[0];
    if (row[0] < 0xfe || (row[1] >> 1) != 0x52)
        return DECODE_ABORT_LENGTH;
    uint8_t b[11];
    bitbuffer_extract_bytes(bits, 0, 7, b, 88);
    if (fo_crc8(b, 10) != 0)
        return DECODE_FAIL_MIC;
    if (sum8(b, 10) != b[10]) {
        decoder_log_bitrow(decoder, 1, __func__, b, 88, "Alecto WS-1200 v2.0 DCF77: Checksum error ");
        return DECODE_FAIL_MIC;
    }

    int id = b[1];
    int battery_ok = !(b[2] & 0x80);
    // BCD digits print as decimal in hexadecimal
    char clock[32];
    snprintf(clock, sizeof(clock), "%04x-%02x-%02xT%02x:%02x:%02x", b[4] + 0x2000, b[5], b[6], b[7], b[8], b[9]);

    data_record *data = data_make(
            "model",       "",            VT_STRING, "Alecto-WS1200v2",
            "id",          "ID",          VT_INT,    id,
            "battery_ok",  "Battery",     VT_INT,    battery_ok,
            "radio_clock", "Radio Clock", VT_STRING, clock,
            "mic",         "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int fineoffset_WH0530_callback(r_decoder *decoder, bitbuffer *bits)
{
    const uint8_t *row = bits->row_data[0];
    switch (bits->bits_per_row[0]) {
    case 71: {
        if (!rain_preamble_ok(row))
            return DECODE_ABORT_EARLY;
        uint8_t b[8];
        bitbuffer_extract_bytes(bits, 0, 7, b, 64);
        if (fo_crc8(b, 7) != 0 || sum8(b, 7) != b[7]) {
            decoder_log_bitrow(decoder, 1, __func__, b, 64, "Fineoffset_WH0530: Checksum error");
            return DECODE_FAIL_MIC;
        }
        return output_rain_measurement(decoder, b, "Fineoffset-WH0530");
    }
    case 63:
        return alecto_ws1200v1_callback(decoder, bits);
    case 95:
        if (rain_preamble_ok(row))
            return alecto_ws1200v2_callback(decoder, bits);
        return alecto_ws1200v2_dcf_callback(decoder, bits);
    default:
        return DECODE_ABORT_LENGTH;
    }
}

// ---- WH1080, WH3080 weather stations, OOK and FSK ----------------------------

// 10 bytes, the same on both radios:
//
//     YI IT TT HH WW GG ?R RR SD CC    weather (Y = 0xa)
//     YI I? hh mm ss yy MM DD ?? CC    DCF77 clock (Y = 0xb)
//
// Y message type, I id, T temperature + 400 in 0.1 C (a 12-bit field whose
// top bit no reading of the sensor's -40 to +65 C range reaches, so 11 bits
// are read), H humidity, W average and G gust wind speed in 0.34 m/s,
// R 12-bit rain counter in 0.3 mm, S status (its bit 0: low battery), D wind
// direction in steps of 22.5 degrees, C CRC of the nine bytes before it.
// The bits marked ? are not read.
// The clock message carries the time the outdoor unit took from DCF77, in BCD;
// the bits above each field's largest digit are not part of it.
// The WH3080 also sends a UV and light message of type 7, which is not
// decoded.
constexpr unsigned WH1080_MESSAGE_BITS = 80;

// The value of a BCD byte, or -1 when a digit is not decimal.
int bcd_value(uint8_t x)
{
    if ((x >> 4) > 9 || (x & 0x0f) > 9)
        return -1;
    return (x >> 4) * 10 + (x & 0x0f);
}

bool bcd_in_range(uint8_t x, int lo, int hi)
{
    int v = bcd_value(x);
    return v >= lo && v <= hi;
}

int fineoffset_wh1080_clock(r_decoder *decoder, const uint8_t *b, int id)
{
    uint8_t hour = b[2] & 0x3f;
    uint8_t minute = b[3] & 0x7f;
    uint8_t second = b[4] & 0x7f;
    uint8_t year = b[5];
    uint8_t month = b[6] & 0x1f;
    uint8_t day = b[7] & 0x3f;
    // an 8-bit CRC lets one random row in 256 through; the digits must also
    // form a time before they are reported as one
    if (!bcd_in_range(hour, 0, 23) || !bcd_in_range(minute, 0, 59) || !bcd_in_range(second, 0, 59)
            || !bcd_in_range(year, 0, 99) || !bcd_in_range(month, 1, 12) || !bcd_in_range(day, 1, 31)) {
        decoder_log_bitrow(decoder, 1, __func__, b, WH1080_MESSAGE_BITS, "Invalid clock");
        return DECODE_FAIL_SANITY;
    }
    char clock[32];
    snprintf(clock, sizeof(clock), "%04d-%02d-%02dT%02d:%02d:%02d", 2000 + bcd_value(year), bcd_value(month),
            bcd_value(day), bcd_value(hour), bcd_value(minute), bcd_value(second));

    data_record *data = data_make(
            "model",       "",            VT_STRING, "Fineoffset-WH1080",
            "id",          "ID",          VT_INT,    id,
            "radio_clock", "Radio Clock", VT_STRING, clock,
            "mic",         "Integrity",   VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// One message of either radio, b holding its 10 bytes.
int fineoffset_wh1080_message(r_decoder *decoder, const uint8_t *b)
{
    int type = b[0] >> 4;
    if (type != 0xa && type != 0xb && type != 0x7)
        return DECODE_ABORT_EARLY;
    if (fo_crc8(b, 9) != b[9]) {
        decoder_log_bitrow(decoder, 1, __func__, b, WH1080_MESSAGE_BITS, "CRC error");
        return DECODE_FAIL_MIC;
    }
    if (type == 0x7) {
        decoder_log_bitrow(decoder, 1, __func__, b, WH1080_MESSAGE_BITS, "UV/light message not decoded");
        return DECODE_FAIL_OTHER;
    }

    int id = ((b[0] & 0x0f) << 4) | (b[1] >> 4);
    if (type == 0xb)
        return fineoffset_wh1080_clock(decoder, b, id);

    int temp_raw = ((b[1] & 0x07) << 8) | b[2];
    int humidity = b[3];
    int speed_raw = b[4];
    int gust_raw = b[5];
    int rain_raw = ((b[6] & 0x0f) << 8) | b[7];
    int battery_ok = !(b[8] & 0x10);
    int direction = b[8] & 0x0f;

    data_record *data = data_make(
            "model",         "",               VT_STRING, "Fineoffset-WH1080",
            "id",            "ID",             VT_INT,    id,
            "battery_ok",    "Battery",        VT_INT,    battery_ok,
            "temperature_C", "Temperature",    VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
            "humidity",      "Humidity",       VT_FORMAT, "%u %%", VT_INT, humidity,
            "wind_dir_deg",  "Wind direction", VT_FORMAT, "%.01f", VT_DOUBLE, direction * 22.5,
            "wind_avg_km_h", "Wind avg speed", VT_FORMAT, "%.01f km/h", VT_DOUBLE, speed_raw * 0.34 * 3.6,
            "wind_max_km_h", "Wind max speed", VT_FORMAT, "%.01f km/h", VT_DOUBLE, gust_raw * 0.34 * 3.6,
            "rain_mm",       "Total rainfall", VT_FORMAT, "%.01f mm", VT_DOUBLE, rain_raw * 0.3,
            "mic",           "Integrity",      VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// A row is 8 ones and the message; a weak first pulse or a stray one before
// it shifts the row by a bit or two, so the message is taken from the end of
// the row after 6 to 9 ones.
int fineoffset_wh1080_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        if (len < WH1080_MESSAGE_BITS + 6 || len > WH1080_MESSAGE_BITS + 9)
            continue;
        unsigned preamble = len - WH1080_MESSAGE_BITS;
        bool ones = true;
        for (unsigned i = 0; i < preamble; ++i)
            ones = ones && bitbuffer_get_bit(bits, row, i);
        if (!ones) {
            result = DECODE_ABORT_EARLY;
            continue;
        }
        uint8_t b[10];
        bitbuffer_extract_bytes(bits, row, preamble, b, WH1080_MESSAGE_BITS);
        int ret = fineoffset_wh1080_message(decoder, b);
        if (ret > 0)
            return ret;
        result = ret;
    }
    return result;
}

int fineoffset_wh1080_fsk_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        unsigned start = bitbuffer_search(bits, row, 0, FSK_PREAMBLE, FSK_PREAMBLE_BITS) + FSK_PREAMBLE_BITS;
        if (len < start + WH1080_MESSAGE_BITS)
            continue;
        uint8_t b[10];
        bitbuffer_extract_bytes(bits, row, start, b, WH1080_MESSAGE_BITS);
        int ret = fineoffset_wh1080_message(decoder, b);
        if (ret > 0)
            return ret;
        result = ret;
    }
    return result;
}

// ---- Ambient Weather WH31E thermo-hygrometer --------------------------------

// 7 bytes after the preamble (and more the sensor appends):
//
//     YY II CB TT HH XX AA
//
// Y family 0x30, I id, C channel switch 1 to 8 as 0 to 7 (bit 7 not read),
// B bit 3 low battery and bits 2-0 the top of the 11-bit temperature + 400
// in 0.1 C, T its low byte, H humidity, X CRC of the five bytes before it,
// A sum of the six bytes before it. The EcoWitt WH40 rain gauge, which
// shares the slot with its own family code 0x40, is not decoded.
constexpr unsigned WH31E_MESSAGE_BITS = 56;

int ambientweather_wh31e_callback(r_decoder *decoder, bitbuffer *bits)
{
    int result = DECODE_ABORT_LENGTH;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        unsigned start = bitbuffer_search(bits, row, 0, FSK_PREAMBLE, FSK_PREAMBLE_BITS) + FSK_PREAMBLE_BITS;
        if (len < start + WH31E_MESSAGE_BITS)
            continue;
        uint8_t b[7];
        bitbuffer_extract_bytes(bits, row, start, b, WH31E_MESSAGE_BITS);
        if (b[0] != 0x30) {
            decoder_logf(decoder, 1, __func__, "Msg family unknown: %02x", b[0]);
            result = DECODE_ABORT_EARLY;
            continue;
        }
        if (fo_crc8(b, 5) != b[5] || sum8(b, 6) != b[6]) {
            decoder_log_bitrow(decoder, 1, __func__, b, WH31E_MESSAGE_BITS, "Checksum error");
            result = DECODE_FAIL_MIC;
            continue;
        }

        int id = b[1];
        int channel = ((b[2] >> 4) & 0x07) + 1;
        int battery_ok = !(b[2] & 0x08);
        int temp_raw = ((b[2] & 0x07) << 8) | b[3];
        int humidity = b[4];

        data_record *data = data_make(
                "model",         "",            VT_STRING, "AmbientWeather-WH31E",
                "id",            "ID",          VT_INT,    id,
                "channel",       "Channel",     VT_INT,    channel,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.01f C", VT_DOUBLE, (temp_raw - 400) * 0.1,
                "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        return 1;
    }
    return result;
}

// ---- Definitions -------------------------------------------------------------

constexpr const char *fineoffset_WH2_output_fields[] = {
        "model",
        "id",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

// The WH0290 reports its family byte and an unknown bit besides the listed
// readings; they are announced too, so that column outputs keep them.
constexpr const char *fineoffset_WH25_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "humidity",
        "pressure_hPa",
        "wind_dir_deg",
        "wind_avg_m_s",
        "wind_max_m_s",
        "rain_mm",
        "uv",
        "uvi",
        "light_lux",
        "pm2_5_ug_m3",
        "estimated_pm10_0_ug_m3",
        "family",
        "unknown1",
        "mic",
        nullptr,
};

constexpr const char *fineoffset_WH0530_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "rain_mm",
        "radio_clock",
        "mic",
        nullptr,
};

constexpr const char *fineoffset_WH51_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "battery_mV",
        "moisture",
        "boost",
        "ad_raw",
        "mic",
        nullptr,
};

constexpr const char *fineoffset_wh1080_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "humidity",
        "wind_dir_deg",
        "wind_avg_km_h",
        "wind_max_km_h",
        "rain_mm",
        "radio_clock",
        "mic",
        nullptr,
};

constexpr const char *ambientweather_wh31e_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder fineoffset_WH2 = {
        .name = "Fine Offset Electronics, WH2, WH5, Telldus Temperature/Humidity/Rain Sensor",
        .modulation = OOK_PWM,
        .short_us = 500,
        .long_us = 1500,
        .reset_us = 1200,
        .tolerance_us = 160,
        .decode_cb = &fineoffset_WH2_callback,
        .factory_cb = &fineoffset_WH2_create,
        .fields = fineoffset_WH2_output_fields,
};

extern const r_decoder fineoffset_WH25 = {
        .name = "Fine Offset Electronics, WH25, WH32B, WH24, WH65B, HP1000, Misol WS2320 Temperature/Humidity/Pressure Sensor",
        .modulation = FSK_PCM,
        .short_us = 58,
        .long_us = 58,
        .reset_us = 20000,
        .decode_cb = &fineoffset_WH25_callback,
        .fields = fineoffset_WH25_output_fields,
};

extern const r_decoder fineoffset_WH0530 = {
        .name = "Fine Offset Electronics, WH0530 Temperature/Rain Sensor",
        .modulation = OOK_PWM,
        .short_us = 504,
        .long_us = 1480,
        .reset_us = 1200,
        .tolerance_us = 160,
        .decode_cb = &fineoffset_WH0530_callback,
        .fields = fineoffset_WH0530_output_fields,
};

extern const r_decoder fineoffset_WH51 = {
        .name = "Fine Offset Electronics/ECOWITT WH51, SwitchDoc Labs SM23 Soil Moisture Sensor",
        .modulation = FSK_PCM,
        .short_us = 58,
        .long_us = 58,
        .reset_us = 5000,
        .decode_cb = &fineoffset_WH51_callback,
        .fields = fineoffset_WH51_output_fields,
};

// Pulses of about 500 us for a 1 and 1500 us for a 0, each followed by a gap
// of about 1 ms.
extern const r_decoder fineoffset_wh1080 = {
        .name = "Fine Offset Electronics WH1080/WH3080 Weather Station",
        .modulation = OOK_PWM,
        .short_us = 544,
        .long_us = 1524,
        .reset_us = 2800,
        .decode_cb = &fineoffset_wh1080_callback,
        .fields = fineoffset_wh1080_output_fields,
};

// 17.24 kbit/s NRZ, like the other FSK families.
extern const r_decoder fineoffset_wh1080_fsk = {
        .name = "Fine Offset Electronics WH1080/WH3080 Weather Station (FSK)",
        .modulation = FSK_PCM,
        .short_us = 58,
        .long_us = 58,
        .reset_us = 5000,
        .decode_cb = &fineoffset_wh1080_fsk_callback,
        .fields = fineoffset_wh1080_output_fields,
};

// 17.86 kbit/s NRZ. The sensor sends a short burst of carrier and a pause
// before the preamble; the search for the sync word passes over them.
extern const r_decoder ambientweather_wh31e = {
        .name = "Ambient Weather WH31E Thermo-Hygrometer Sensor, EcoWitt WH40 rain gauge",
        .modulation = FSK_PCM,
        .short_us = 56,
        .long_us = 56,
        .reset_us = 3000,
        .decode_cb = &ambientweather_wh31e_callback,
        .fields = ambientweather_wh31e_output_fields,
};
