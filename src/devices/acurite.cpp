// Acurite weather and household sensors.
//
// Most current Acurite sensors share one pulse-width framing (a 220 us pulse
// is a 0 bit and a 408 us pulse a 1 bit, the inverse of the slicer's
// reading; 620 us sync pulses before each of the repeated rows) and one
// message layout, told apart by a message type in the third byte:
//
//     CCII IIII IIII IIII pBMM MMMM ... SSSS SSSS
//
// C channel letter (11 A, 10 B, 00 C; 01 never occurs, so it marks a bad
// message); I 14-bit sensor id; p even parity bit of the byte; B battery
// good; M message type; S the sum of all bytes before it. The bytes between
// the type byte and the sum carry an even parity bit in bit 7 each, so every
// data field is built from 7-bit pieces. The 3-in-1 station is the odd one
// out: it sends no parity bits.
//
// The older 896 rain gauge, 609TXC and 606TX thermometers, 986 fridge
// thermometer, 590TX sensor and the 00275rm/00276rm probe sensor each have
// a framing and check of their own, described at their decoders.
#include <cstring>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

// Indexed by the top two bits of the first byte.
constexpr const char *channel_strs[] = {"C", "E", "B", "A"};

// The vane reports a 4-bit code that is not in compass order; this gives
// the compass sector (of 22.5 degrees) for each code.
constexpr int acurite_5n1_winddirections[16] = {14, 11, 13, 12, 15, 10, 0, 9, 3, 6, 4, 5, 2, 7, 1, 8};

// The longest row of the family is the 10-byte Atlas lightning message;
// rows up to 87 bits leave room for a few stray bits.
constexpr unsigned TXR_MIN_BITS = 48;
constexpr unsigned TXR_MAX_BITS = 87;
constexpr unsigned RAW_MSG_MAX_BYTES = 15;

// Copies the first `len` bytes of a row, with zeros for whatever lies past
// the row's bits, so checks on trailing bytes of a short row never look at
// storage the row does not own.
void acurite_row_bytes(const bitbuffer *bits, unsigned row, uint8_t *dst, unsigned len)
{
    memset(dst, 0, len);
    unsigned nbits = bits->bits_per_row[row];
    unsigned nbytes = (nbits + 7) / 8;
    if (nbytes > len)
        nbytes = len;
    memcpy(dst, bits->row_data[row], nbytes);
    if (nbits % 8 && nbits / 8 < len)
        dst[nbits / 8] &= static_cast<uint8_t>(0xff << (8 - nbits % 8));
}

const char *acurite_channel(const uint8_t *bb)
{
    return channel_strs[bb[0] >> 6];
}

// The row as lower-case hex, for messages whose meaning is not fully known.
void acurite_raw_msg(const bitbuffer *bits, unsigned row, char (&out)[2 * RAW_MSG_MAX_BYTES + 1])
{
    uint8_t bytes[RAW_MSG_MAX_BYTES];
    unsigned n = (bits->bits_per_row[row] + 7u) / 8u;
    if (n > RAW_MSG_MAX_BYTES)
        n = RAW_MSG_MAX_BYTES;
    acurite_row_bytes(bits, row, bytes, n);
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        out[2 * i] = hex[bytes[i] >> 4];
        out[2 * i + 1] = hex[bytes[i] & 0x0f];
    }
    out[2 * n] = '\0';
}

// Length, sum, parity and channel check shared by the family; 0 when the
// message may be decoded, else the result code.
int acurite_txr_check(r_decoder *decoder, const uint8_t *bb, int byte_count, int expected_length)
{
    if (byte_count <= 5)
        return DECODE_ABORT_LENGTH;

    if (byte_count < expected_length) {
        decoder_log_bitrow(decoder, 1, __func__, bb, (unsigned)byte_count * 8, "wrong length for msg type");
        return DECODE_ABORT_LENGTH;
    }

    if ((add_bytes(bb, (unsigned)expected_length - 1) & 0xff) != bb[expected_length - 1]) {
        decoder_log_bitrow(decoder, 1, __func__, bb, (unsigned)byte_count * 8, "bad checksum");
        return DECODE_FAIL_MIC;
    }

    if (parity_bytes(&bb[2], (unsigned)expected_length - 3) != 0) {
        decoder_log_bitrow(decoder, 1, __func__, bb, (unsigned)byte_count * 8, "bad parity");
        return DECODE_FAIL_MIC;
    }

    const char *channel = acurite_channel(bb);
    if (*channel == 'E') {
        decoder_logf(decoder, 1, __func__, "bad channel Ch %s, msg type 0x%02x, msg len %d",
                channel, bb[2] & 0x3f, byte_count);
        return DECODE_FAIL_SANITY;
    }
    return 0;
}

int acurite_txr_id(const uint8_t *bb)
{
    return ((bb[0] & 0x3f) << 8) | bb[1];
}

int acurite_battery_ok(const uint8_t *bb)
{
    return (bb[2] >> 6) & 1;
}

// 592TXR tower sensor: humidity in b3, temperature as 14 bits in 0.1 C
// offset by 100 C.
int acurite_tower_decode(r_decoder *decoder, const uint8_t *bb, int byte_count)
{
    int ret = acurite_txr_check(decoder, bb, byte_count, 7);
    if (ret != 0)
        return ret;

    int id = acurite_txr_id(bb);
    const char *channel = acurite_channel(bb);

    int humidity = bb[3] & 0x7f;
    if (humidity > 100) {
        decoder_logf(decoder, 1, __func__, "0x%04X Ch %s : Impossible humidity: %d %%rH", id, channel, humidity);
        return DECODE_FAIL_SANITY;
    }

    int temp_raw = ((bb[4] & 0x7f) << 7) | (bb[5] & 0x7f);
    float temp_c = (temp_raw - 1000) * 0.1f;
    if (temp_c < -40 || temp_c > 70) {
        decoder_logf(decoder, 1, __func__, "0x%04X Ch %s : Impossible temperature: %0.2f C", id, channel, (double)temp_c);
        return DECODE_FAIL_SANITY;
    }

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Acurite-Tower",
            "id",            "",            VT_INT,    id,
            "channel",       nullptr,       VT_STRING, channel,
            "battery_ok",    "Battery",     VT_INT,    acurite_battery_ok(bb),
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, (double)temp_c,
            "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// Water leak detector: the leak flag is bit 4 of b3.
int acurite_leak_decode(r_decoder *decoder, const uint8_t *bb, int byte_count)
{
    int ret = acurite_txr_check(decoder, bb, byte_count, 7);
    if (ret != 0)
        return ret;

    data_record *data = data_make(
            "model",         "",          VT_STRING, "Acurite-Leak",
            "id",            "",          VT_INT,    acurite_txr_id(bb),
            "channel",       nullptr,     VT_STRING, acurite_channel(bb),
            "battery_ok",    "Battery",   VT_INT,    acurite_battery_ok(bb),
            "leak_detected", "Leak",      VT_INT,    (bb[3] >> 4) & 1,
            "mic",           "Integrity", VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 6045M lightning detector, 9 bytes:
//     b3 humidity; b4 active mode, data exception and the temperature's top
//     5 bits (0.1 F offset by 148 F); b5 its low 7 bits; b6 strike counter;
//     b7 counter low bit, RFI flag and storm distance.
int acurite_6045_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row, int byte_count)
{
    const uint8_t *bb = bits->row_data[row];
    int ret = acurite_txr_check(decoder, bb, byte_count, 9);
    if (ret != 0)
        return ret;

    int id = acurite_txr_id(bb);
    const char *channel = acurite_channel(bb);

    int humidity = bb[3] & 0x7f;
    if (humidity > 100) {
        decoder_logf(decoder, 1, __func__, "6045m 0x%04X Ch %s : invalid humidity: %d %%rH", id, channel, humidity);
        return DECODE_FAIL_SANITY;
    }

    int temp_raw = ((bb[4] & 0x1f) << 7) | (bb[5] & 0x7f);
    float temp_f = (temp_raw - 1480) * 0.1f;
    if (temp_f < -40 || temp_f > 158) {
        decoder_logf(decoder, 1, __func__, "6045m 0x%04X Ch %s, invalid temperature: %0.1f F", id, channel, (double)temp_f);
        return DECODE_FAIL_SANITY;
    }

    int strike_count = ((bb[6] << 1) | ((bb[7] >> 6) & 1)) & 0xff;
    int strike_distance = bb[7] & 0x1f;
    int active = (bb[4] >> 6) & 1;
    int rfi_detect = (bb[7] >> 5) & 1;
    int exception = (bb[4] >> 5) & 1;

    char raw_msg[2 * RAW_MSG_MAX_BYTES + 1];
    acurite_raw_msg(bits, row, raw_msg);

    data_record *data = data_make(
            "model",         "",               VT_STRING, "Acurite-6045M",
            "id",            nullptr,          VT_INT,    id,
            "channel",       nullptr,          VT_STRING, channel,
            "battery_ok",    "Battery",        VT_INT,    acurite_battery_ok(bb),
            "temperature_F", "temperature",    VT_FORMAT, "%.1f F", VT_DOUBLE, (double)temp_f,
            "humidity",      "humidity",       VT_FORMAT, "%u %%", VT_INT, humidity,
            "strike_count",  "strike_count",   VT_INT,    strike_count,
            "storm_dist",    "storm_distance", VT_INT,    strike_distance,
            "active",        "active_mode",    VT_INT,    active,
            "rfi",           "rfi_detect",     VT_INT,    rfi_detect,
            "exception",     "data_exception", VT_INT,    exception,
            "raw_msg",       "raw_message",    VT_STRING, raw_msg,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 515 refrigerator/freezer sensor, 6 bytes: the type tells the fridge
// (0x08) from the freezer probe (0x09); temperature as 14 bits in 0.1 F
// offset by 148 F.
int acurite_515_decode(r_decoder *decoder, const uint8_t *bb, int byte_count)
{
    int ret = acurite_txr_check(decoder, bb, byte_count, 6);
    if (ret != 0)
        return ret;

    int id = acurite_txr_id(bb);
    char channel[3] = {acurite_channel(bb)[0], (bb[2] & 0x3f) == 0x08 ? 'R' : 'F', '\0'};

    int temp_raw = ((bb[3] & 0x7f) << 7) | (bb[4] & 0x7f);
    float temp_f = (temp_raw - 1480) * 0.1f;
    if (temp_f < -40 || temp_f > 158) {
        decoder_logf(decoder, 1, __func__, "515 0x%04X Ch %s, invalid temperature: %0.1f F", id, channel, (double)temp_f);
        return DECODE_FAIL_SANITY;
    }

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Acurite-515",
            "id",            "",            VT_INT,    id,
            "channel",       nullptr,       VT_STRING, channel,
            "battery_ok",    "Battery",     VT_INT,    acurite_battery_ok(bb),
            "temperature_F", "Temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, (double)temp_f,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 5-in-1 weather station, 8 bytes, two alternating messages: 0x31 with
// wind speed, direction and the rain counter, 0x38 with wind speed,
// temperature and humidity. Its id is only 12 bits: bits 5 and 4 of b0
// hold a sequence number.
int acurite_5n1_decode(r_decoder *decoder, const uint8_t *bb, int byte_count)
{
    int ret = acurite_txr_check(decoder, bb, byte_count, 8);
    if (ret != 0)
        return ret;

    int message_type = bb[2] & 0x3f;
    int id = ((bb[0] & 0x0f) << 8) | bb[1];
    const char *channel = acurite_channel(bb);
    int sequence_num = (bb[0] >> 4) & 3;
    int battery_ok = acurite_battery_ok(bb);

    // The anemometer's count maps linearly onto km/h, except that a
    // standing cup gives exactly 0.
    int wind_code = ((bb[3] & 0x1f) << 3) | ((bb[4] >> 4) & 7);
    double wind_km_h = wind_code == 0 ? 0.0 : wind_code * 0.8278 + 1.0;

    data_record *data;
    if (message_type == 0x31) {
        double wind_dir = acurite_5n1_winddirections[bb[4] & 0x0f] * 22.5;
        // the station's running total since power-up, in 0.01 in
        double rain_in = (((bb[5] & 0x7f) << 7) | (bb[6] & 0x7f)) * 0.01;

        data = data_make(
                "model",         "",                      VT_STRING, "Acurite-5n1",
                "message_type",  nullptr,                 VT_INT,    message_type,
                "id",            nullptr,                 VT_INT,    id,
                "channel",       nullptr,                 VT_STRING, channel,
                "sequence_num",  nullptr,                 VT_INT,    sequence_num,
                "battery_ok",    "Battery",               VT_INT,    battery_ok,
                "wind_avg_km_h", "wind_speed",            VT_FORMAT, "%.1f km/h", VT_DOUBLE, wind_km_h,
                "wind_dir_deg",  nullptr,                 VT_FORMAT, "%.1f", VT_DOUBLE, wind_dir,
                "rain_in",       "Rainfall Accumulation", VT_FORMAT, "%.2f in", VT_DOUBLE, rain_in,
                "mic",           "Integrity",             VT_STRING, "CHECKSUM",
                nullptr);
    }
    else {
        int temp_raw = ((bb[4] & 0x0f) << 7) | (bb[5] & 0x7f);
        float temp_f = (temp_raw - 400) * 0.1f;
        if (temp_f > 158) {
            decoder_logf(decoder, 1, __func__, "5n1 0x%04X Ch %s, invalid temperature: %0.1f F", id, channel, (double)temp_f);
            return DECODE_FAIL_SANITY;
        }
        int humidity = bb[6] & 0x7f;
        if (humidity > 100) {
            decoder_logf(decoder, 1, __func__, "5n1 0x%04X Ch %s : invalid humidity: %d %%rH", id, channel, humidity);
            return DECODE_FAIL_SANITY;
        }

        data = data_make(
                "model",         "",            VT_STRING, "Acurite-5n1",
                "message_type",  nullptr,       VT_INT,    message_type,
                "id",            nullptr,       VT_INT,    id,
                "channel",       nullptr,       VT_STRING, channel,
                "sequence_num",  nullptr,       VT_INT,    sequence_num,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "wind_avg_km_h", "wind_speed",  VT_FORMAT, "%.1f km/h", VT_DOUBLE, wind_km_h,
                "temperature_F", "temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, (double)temp_f,
                "humidity",      nullptr,       VT_FORMAT, "%u %%", VT_INT, humidity,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
    }
    decoder_output_data(decoder, data);
    return 1;
}

// 3-in-1 weather station, 8 bytes without parity bits: b3 humidity,
// b4..b5 temperature (0.1 F offset by 148 F), b6 wind speed in mi/h.
int acurite_3n1_decode(r_decoder *decoder, const uint8_t *bb, unsigned row_bits)
{
    if (row_bits < 64) {
        decoder_log_bitrow(decoder, 1, "acurite_txr_callback", bb, row_bits, "3n1 wrong length");
        return DECODE_ABORT_LENGTH;
    }
    if ((add_bytes(bb, 7) & 0xff) != bb[7]) {
        decoder_log_bitrow(decoder, 1, __func__, bb, row_bits, "bad checksum");
        return DECODE_FAIL_MIC;
    }

    int message_type = bb[2] & 0x3f;
    const char *channel = acurite_channel(bb);
    if (*channel == 'E') {
        decoder_logf(decoder, 1, __func__, "bad channel Ch %s, msg type 0x%02x", channel, message_type);
        return DECODE_FAIL_SANITY;
    }

    int id = acurite_txr_id(bb);
    int humidity = bb[3] & 0x7f;
    if (humidity > 100) {
        decoder_logf(decoder, 1, __func__, "3n1 0x%04X Ch %s : invalid humidity: %d %%rH", id, channel, humidity);
        return DECODE_FAIL_SANITY;
    }

    int temp_raw = ((bb[4] & 0x1f) << 7) | (bb[5] & 0x7f);
    float temp_f = (temp_raw - 1480) * 0.1f;
    if (temp_f < -40 || temp_f > 158) {
        decoder_logf(decoder, 1, __func__, "3n1 0x%04X Ch %s, invalid temperature: %0.1f F", id, channel, (double)temp_f);
        return DECODE_FAIL_SANITY;
    }

    int wind_mi_h = bb[6] & 0x7f;
    int sequence_num = (bb[0] >> 4) & 3;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Acurite-3n1",
            "message_type",  nullptr,       VT_INT,    message_type,
            "id",            nullptr,       VT_FORMAT, "0x%02X", VT_INT, id,
            "channel",       nullptr,       VT_STRING, channel,
            "sequence_num",  nullptr,       VT_INT,    sequence_num,
            "battery_ok",    "Battery",     VT_INT,    acurite_battery_ok(bb),
            "wind_avg_mi_h", "wind_speed",  VT_FORMAT, "%.1f mi/h", VT_DOUBLE, (double)wind_mi_h,
            "temperature_F", "temperature", VT_FORMAT, "%.1f F", VT_DOUBLE, (double)temp_f,
            "humidity",      nullptr,       VT_FORMAT, "%u %%", VT_INT, humidity,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 899 rain gauge, 8 bytes: the rain counter in 0.01 in steps, reported in
// mm. Unlike its siblings it reports the channel as a number.
int acurite_899_decode(r_decoder *decoder, const uint8_t *bb, int byte_count)
{
    int ret = acurite_txr_check(decoder, bb, byte_count, 8);
    if (ret != 0)
        return ret;

    double rain_mm = (((bb[5] & 0x7f) << 7) | (bb[6] & 0x7f)) * 0.254;

    data_record *data = data_make(
            "model",      "",                      VT_STRING, "Acurite-Rain899",
            "id",         "",                      VT_INT,    acurite_txr_id(bb),
            "channel",    "",                      VT_INT,    bb[0] >> 6,
            "battery_ok", "Battery",               VT_INT,    acurite_battery_ok(bb),
            "rain_mm",    "Rainfall Accumulation", VT_FORMAT, "%.2f mm", VT_DOUBLE, rain_mm,
            "mic",        "Integrity",             VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// Atlas weather station, 8 bytes, or 10 with lightning data (types with
// bit 5 set). A 10-bit id with a 2-bit sequence number above it; wind speed
// in every message; the low five type bits select the rest: 5 temperature
// and humidity, 6 wind direction and rain, 7 UV and light.
int acurite_atlas_decode(r_decoder *decoder, const bitbuffer *bits, unsigned row)
{
    const uint8_t *bb = bits->row_data[row];
    int byte_count = bits->bits_per_row[row] / 8;
    int message_type = bb[2] & 0x3f;
    bool lightning = (message_type & 0x20) != 0;

    int ret = acurite_txr_check(decoder, bb, byte_count, lightning ? 10 : 8);
    if (ret != 0)
        return ret;

    int id = ((bb[0] & 0x03) << 8) | bb[1];
    int sequence_num = (bb[0] >> 2) & 3;
    const char *channel = acurite_channel(bb);

    char raw_msg[2 * RAW_MSG_MAX_BYTES + 1];
    acurite_raw_msg(bits, row, raw_msg);

    int wind_mi_h = ((bb[3] & 0x7f) << 1) | ((bb[4] >> 6) & 1);
    if (wind_mi_h > 200) {
        decoder_logf(decoder, 1, __func__, "Atlas 0x%04X Ch %s, invalid wind spped: %.1f MPH", id, channel, (double)wind_mi_h);
        return DECODE_FAIL_SANITY;
    }

    // Check the readings before the record is started, so a rejected
    // message leaves nothing to release.
    int kind = bb[2] & 0x1f;
    float temp_f = 0;
    int humidity = 0;
    int wind_dir = 0;
    double rain_in = 0;
    int uv = 0;
    int lux = 0;
    int exception = 0;
    if (kind == 5) {
        int temp_raw = ((bb[4] & 0x0f) << 7) | (bb[5] & 0x7f);
        temp_f = (temp_raw - 400) * 0.1f;
        if (temp_f > 158) {
            decoder_logf(decoder, 1, __func__, "Atlas 0x%04X Ch %s, invalid temperature: %0.1f F", id, channel, (double)temp_f);
            return DECODE_FAIL_SANITY;
        }
        humidity = bb[6] & 0x7f;
        if (humidity > 100) {
            decoder_logf(decoder, 1, __func__, "0x%04X Ch %s : Impossible humidity: %d %%rH", id, channel, humidity);
            return DECODE_FAIL_SANITY;
        }
        // the station flags sensor faults in bits 5 and 4 of b4, and a
        // humidity of 0 is a failed hygrometer
        exception = ((bb[4] & 0x30) ? 1 : 0) + (humidity == 0 ? 1 : 0);
    }
    else if (kind == 6) {
        wind_dir = ((bb[4] & 0x1f) << 5) | ((bb[5] >> 2) & 0x1f);
        if (wind_dir > 360) {
            decoder_logf(decoder, 1, __func__, "Atlas 0x%04X Ch %s, invalid wind direction: %0.1fF", id, channel, (double)wind_dir);
            return DECODE_FAIL_SANITY;
        }
        rain_in = (((bb[5] & 0x03) << 7) | (bb[6] & 0x7f)) * 0.01;
        exception = (bb[4] & 0x30) ? 1 : 0;
    }
    else if (kind == 7) {
        uv = bb[4] & 0x0f;
        int lux_code = ((bb[5] & 0x7f) << 7) | (bb[6] & 0x7f);
        if (lux_code > 12000) {
            decoder_logf(decoder, 1, __func__, "Atlas 0x%04X Ch %s, invalid lux %d", id, channel, lux_code);
            return DECODE_FAIL_SANITY;
        }
        lux = lux_code * 10;
    }

    int strike_count = 0;
    int strike_distance = 0;
    if (lightning) {
        strike_count = ((bb[7] & 0x7f) << 2) | ((bb[8] >> 5) & 3);
        strike_distance = bb[8] & 0x1f;
    }

    // One call builds the whole record: appending to a record that failed
    // to allocate would start a new one without its model.
    data_record *data = data_make(
            "model",           "",                      VT_STRING, "Acurite-Atlas",
            "id",              nullptr,                 VT_INT,    id,
            "channel",         nullptr,                 VT_STRING, channel,
            "sequence_num",    nullptr,                 VT_INT,    sequence_num,
            "battery_ok",      "Battery",               VT_INT,    acurite_battery_ok(bb),
            "message_type",    nullptr,                 VT_INT,    message_type,
            "wind_avg_mi_h",   "Wind Speed",            VT_FORMAT, "%.1f mi/h", VT_DOUBLE, (double)wind_mi_h,
            "temperature_F",   "temperature",           VT_COND,   kind == 5, VT_FORMAT, "%.1f F", VT_DOUBLE, (double)temp_f,
            "humidity",        nullptr,                 VT_COND,   kind == 5, VT_FORMAT, "%u %%", VT_INT, humidity,
            "wind_dir_deg",    nullptr,                 VT_COND,   kind == 6, VT_FORMAT, "%.1f", VT_DOUBLE, (double)wind_dir,
            "rain_in",         "Rainfall Accumulation", VT_COND,   kind == 6, VT_FORMAT, "%.2f in", VT_DOUBLE, rain_in,
            "uv",              nullptr,                 VT_COND,   kind == 7, VT_INT, uv,
            "lux",             nullptr,                 VT_COND,   kind == 7, VT_INT, lux,
            "strike_count",    nullptr,                 VT_COND,   lightning, VT_INT, strike_count,
            "strike_distance", nullptr,                 VT_COND,   lightning, VT_INT, strike_distance,
            "exception",       "data_exception",        VT_INT,    exception,
            "raw_msg",         "raw_message",           VT_STRING, raw_msg,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int acurite_txr_callback(r_decoder *decoder, bitbuffer *bits)
{
    int decoded = 0;
    int error_ret = 0;

    bitbuffer_invert(bits);

    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        int byte_count = (int)(row_bits / 8);
        const uint8_t *bb = bits->row_data[row];

        if (row_bits < TXR_MIN_BITS)
            continue;
        if (row_bits > TXR_MAX_BITS) {
            decoder_logf_bitrow(decoder, 2, __func__, bb, row_bits,
                    "Skipping wrong len row %u bits %u, bytes %d", row, row_bits, byte_count);
            error_ret = DECODE_ABORT_LENGTH;
            continue;
        }

        int message_type = bb[2] & 0x3f;
        decoder_logf_bitrow(decoder, 2, __func__, bb, row_bits,
                "row %u bits %u, bytes %d, extra bits %d, msg type 0x%02x",
                row, row_bits, byte_count, (int)(row_bits % 8), message_type);

        // An all-zero start is a burst of noise; only call it a bad message
        // when it still ends in data.
        if (bb[0] == 0 && bb[1] == 0 && bb[2] == 0) {
            if (bb[byte_count - 1] != 0) {
                decoder_log_bitrow(decoder, 1, __func__, bb, row_bits, "Unknown message type");
                error_ret = DECODE_FAIL_SANITY;
            }
            continue;
        }

        int ret;
        switch (message_type) {
        case 0x04:
            ret = acurite_tower_decode(decoder, bb, byte_count);
            break;
        case 0x01:
            ret = acurite_leak_decode(decoder, bb, byte_count);
            break;
        case 0x2f:
            ret = acurite_6045_decode(decoder, bits, row, byte_count);
            break;
        case 0x08:
        case 0x09:
            ret = acurite_515_decode(decoder, bb, byte_count);
            break;
        case 0x31:
        case 0x38:
            ret = acurite_5n1_decode(decoder, bb, byte_count);
            break;
        case 0x20:
            ret = acurite_3n1_decode(decoder, bb, row_bits);
            break;
        case 0x30:
            ret = acurite_899_decode(decoder, bb, byte_count);
            break;
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x25:
        case 0x26:
        case 0x27:
            ret = acurite_atlas_decode(decoder, bits, row);
            break;
        default:
            decoder_log_bitrow(decoder, 1, __func__, bb, row_bits, "Unknown message type");
            ret = DECODE_FAIL_SANITY;
            break;
        }
        if (ret > 0)
            decoded += ret;
        else if (ret < 0)
            error_ret = ret;

        decoder_logf(decoder, 2, __func__, "stats: row %u, msg type 0x%02x, bytes %d, decoded %d, error %d",
                row, message_type, byte_count, decoded, error_ret);
    }

    return decoded > 0 ? decoded : error_ret;
}

// 896 rain gauge: one 24-bit row, b0 id, the low 12 bits of b1..b2 the tip
// counter in 0.5 mm steps. Nothing follows the counter.
int acurite_rain_896_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows < 1 || bits->bits_per_row[0] < 24)
        return DECODE_ABORT_LENGTH;

    uint8_t b[5];
    acurite_row_bytes(bits, 0, b, sizeof b);
    if (b[0] == 0 || b[1] == 0 || b[2] == 0 || b[3] != 0 || b[4] != 0)
        return DECODE_ABORT_EARLY;

    double total_rain = (((b[1] & 0x0f) << 8) | b[2]) * 0.5;
    decoder_logf(decoder, 2, __func__, "Total Rain is %2.1fmm", total_rain);
    decoder_log_bitrow(decoder, 2, __func__, bits->row_data[0], bits->bits_per_row[0], "Raw Message ");

    data_record *data = data_make(
            "model",   "",           VT_STRING, "Acurite-Rain",
            "id",      "",           VT_INT,    b[0],
            "rain_mm", "Total Rain", VT_FORMAT, "%.1f mm", VT_DOUBLE, total_rain,
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// Sign-extends a 12-bit field.
int acurite_signed12(int raw)
{
    return (int16_t)(raw << 4) >> 4;
}

// 609TXC thermo-hygrometer, 40 bits:
//     IIIIIIII BSSSTTTT TTTTTTTT HHHHHHHH CCCCCCCC
// I id; B battery low; S status; T signed temperature in 0.1 C; H humidity;
// C the sum of the first four bytes.
int acurite_th_decode(r_decoder *decoder, bitbuffer *bits)
{
    int decoded = 0;
    int error_ret = 0;

    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (bits->bits_per_row[row] != 40) {
            error_ret = DECODE_ABORT_LENGTH;
            continue;
        }
        const uint8_t *b = bits->row_data[row];

        int sum = add_bytes(b, 4);
        if (sum == 0 || (sum & 0xff) != b[4]) {
            error_ret = DECODE_FAIL_MIC;
            continue;
        }

        int id = b[0];
        int humidity = b[3];
        if (humidity > 100) {
            decoder_logf(decoder, 1, __func__, "609txc 0x%04X: invalid humidity: %d %%rH", id, humidity);
            return DECODE_FAIL_SANITY;
        }
        float temp_c = acurite_signed12(((b[1] & 0x0f) << 8) | b[2]) * 0.1f;

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Acurite-609TXC",
                "id",            "",            VT_INT,    id,
                "battery_ok",    "Battery",     VT_INT,    (b[1] & 0x80) ? 0 : 1,
                "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, (double)temp_c,
                "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
                "status",        "",            VT_INT,    b[1] >> 4,
                "mic",           "Integrity",   VT_STRING, "CHECKSUM",
                nullptr);
        decoder_output_data(decoder, data);
        decoded++;
    }

    // Every good row is reported, but the rows are repeats of one
    // transmission, so the run counts as one message.
    return decoded > 0 ? 1 : error_ret;
}

// 986 refrigerator/freezer thermometer, 40 bits sent least significant bit
// first; after reversing each byte:
//     TTTTTTTT IIIIIIII IIIIIIII SSSSSSSN CCCCCCCC
// T temperature in F, sign and magnitude; I 16-bit id; S status (bit 0 set:
// battery low); N 0 for the fridge sensor 1, 1 for the freezer sensor 2;
// C CRC-8 (polynomial 0x07) in the reflected form over the first four bytes.
int acurite_986_decode(r_decoder *decoder, bitbuffer *bits)
{
    int decoded = 0;
    int error_ret = 0;

    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        const uint8_t *bb = bits->row_data[row];

        decoder_logf(decoder, 2, __func__, "row %u bits %u, bytes %d", row, row_bits, 5);

        if (row_bits < 39 || row_bits > 43) {
            if (row_bits > 16)
                decoder_log_bitrow(decoder, 2, __func__, bb, row_bits, "skipping wrong len");
            error_ret = DECODE_ABORT_LENGTH;
            continue;
        }

        uint8_t b[5];
        acurite_row_bytes(bits, row, b, sizeof b);

        if ((b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x00) || (b[0] == 0xff && b[1] == 0xff && b[2] == 0xff)) {
            error_ret = DECODE_ABORT_EARLY;
            continue;
        }

        uint8_t br[5];
        for (unsigned i = 0; i < 5; ++i)
            br[i] = reverse8(b[i]);
        decoder_log_bitrow(decoder, 1, __func__, br, 40, "reversed");

        uint8_t crc = crc8le(br, 4, 0x07, 0);
        if (crc != br[4]) {
            decoder_logf_bitrow(decoder, 2, __func__, br, 40, "bad CRC: %02x -", crc);
            // Some sensors send the check byte with bit 7 cleared.
            if (crc != (br[4] | 0x80))
                continue;
            decoder_logf(decoder, 2, __func__, "CRC fix %02x - %02x", crc, br[4]);
        }

        int temp_f = (br[0] & 0x80) ? -(br[0] & 0x7f) : br[0];
        int id = (br[1] << 8) | br[2];
        bool freezer = br[3] & 1;
        int sensor_num = freezer ? 2 : 1;
        char sensor_type = freezer ? 'F' : 'R';
        int status = br[3] >> 1;
        int battery_ok = (status & 1) == 0;
        decoder_logf(decoder, 1, __func__, "sensor 0x%04x - %d%c: %d F", id, sensor_num, sensor_type, temp_f);

        data_record *data = data_make(
                "model",         "",            VT_STRING, "Acurite-986",
                "id",            nullptr,       VT_INT,    id,
                "channel",       nullptr,       VT_STRING, freezer ? "2F" : "1R",
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_F", "temperature", VT_FORMAT, "%f F", VT_DOUBLE, (double)temp_f,
                "status",        "status",      VT_INT,    status,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        decoded++;
    }

    // Every good row is reported, but the rows are repeats of one
    // transmission, so the run counts as one message.
    return decoded > 0 ? 1 : error_ret;
}

// 606TX thermometer, 32 bits repeated:
//     IIIIIIII BxxxTTTT TTTTTTTT DDDDDDDD
// I id; B battery good; T signed temperature in 0.1 C; D an LFSR digest of
// the first three bytes.
int acurite_606_decode(r_decoder *decoder, bitbuffer *bits)
{
    int row = bitbuffer_find_repeated_row(bits, 3, 32);
    if (row < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[row] > 33)
        return DECODE_ABORT_LENGTH;

    uint8_t b[5];
    acurite_row_bytes(bits, (unsigned)row, b, sizeof b);

    // A 33rd bit of 1 is not a closing pulse of this sensor.
    if (b[4] != 0 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0))
        return DECODE_FAIL_SANITY;

    if (lfsr_digest8(b, 3, 0x98, 0xf1) != b[3])
        return DECODE_FAIL_MIC;

    float temp_c = acurite_signed12(((b[1] & 0x0f) << 8) | b[2]) * 0.1f;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Acurite-606TX",
            "id",            "",            VT_INT,    b[0],
            "battery_ok",    "Battery",     VT_INT,    b[1] >> 7,
            "temperature_C", "Temperature", VT_FORMAT, "%.1f C", VT_DOUBLE, (double)temp_c,
            "mic",           "Integrity",   VT_STRING, "CHECKSUM",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 590TX sensor, 25 bits repeated:
//     IIIIIIIB PPCCVVVV VVVVVVVV x
// I id; B battery good; P two bits that give the first ten bits odd
// parity; C channel; V a humidity reading (0 to 100) or a temperature in
// 0.1 C offset by 50 C, signed 12 bits.
int acurite_590tx_decode(r_decoder *decoder, bitbuffer *bits)
{
    int row = bitbuffer_find_repeated_row(bits, 3, 25);
    if (row < 0)
        return DECODE_ABORT_EARLY;
    if (bits->bits_per_row[row] > 25)
        return DECODE_ABORT_LENGTH;

    uint8_t b[4];
    acurite_row_bytes(bits, (unsigned)row, b, sizeof b);

    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0)
        return DECODE_FAIL_SANITY;

    // An all-zero start cannot have odd parity, so it fails the check below.
    int parity = parity8(b[0]) ^ ((b[1] >> 7) & 1) ^ ((b[1] >> 6) & 1);
    if (parity != 1) {
        decoder_log(decoder, 1, __func__, "parity check failed");
        return DECODE_FAIL_MIC;
    }

    int id = b[0] & 0xfe;
    int battery_ok = b[0] & 1;
    int channel = (b[1] >> 4) & 3;
    int raw = ((b[1] & 0x0f) << 8) | b[2];
    bool is_humidity = raw <= 100;
    int humidity = raw;
    float temp_c = (acurite_signed12(raw) - 500) * 0.1f;

    data_record *data = data_make(
            "model",         "",            VT_STRING, "Acurite-590TX",
            "id",            "",            VT_INT,    id,
            "battery_ok",    "Battery",     VT_INT,    battery_ok,
            "channel",       "Channel",     VT_INT,    channel,
            "humidity",      "Humidity",    VT_COND,   is_humidity, VT_INT, humidity,
            "temperature_C", "Temperature", VT_COND,   !is_humidity, VT_FORMAT, "%.1f C", VT_DOUBLE, (double)temp_c,
            "mic",           "Integrity",   VT_STRING, "PARITY",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// 00275rm/00276rm thermo-hygrometer with an optional probe, 88 bits sent
// three times, inverted by the slicer:
//     b0 b1 b3 id; b2 bit 6 battery good, bit 0 set on the 00275rm;
//     b4 and the top nibble of b5 temperature in 0.1 C offset by 100 C;
//     b5 low bits the probe kind (0 none, 1 water, 2 temperature,
//     3 temperature and humidity); b6..b7 humidity; b7 low nibble and b8
//     probe temperature; b9 probe humidity; b9..b10 CRC-16.
int acurite_00275rm_decode(r_decoder *decoder, bitbuffer *bits)
{
    bitbuffer_invert(bits);

    // With three copies, a bitwise vote repairs a single flipped bit in
    // any one of them; the voted row joins the others as a fourth try.
    int copies[3];
    int found = 0;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS && found < 3; ++row) {
        if (bits->bits_per_row[row] == 88)
            copies[found++] = (int)row;
    }
    // A full buffer has no free row for the vote; adding one would reuse
    // the last row and overwrite a copy.
    if (found == 3 && bits->slots_used < BITBUFFER_MAX_ROWS) {
        bitbuffer_add_row(bits);
        unsigned voted = bits->num_rows - 1u;
        const uint8_t *a = bits->row_data[copies[0]];
        const uint8_t *b = bits->row_data[copies[1]];
        const uint8_t *c = bits->row_data[copies[2]];
        for (unsigned i = 0; i < 11; ++i)
            bits->row_data[voted][i] = (uint8_t)((a[i] & b[i]) | (a[i] & c[i]) | (b[i] & c[i]));
        bits->bits_per_row[voted] = 88;
    }

    int good = -1;
    int error_ret = 0;
    for (unsigned row = 0; row < bits->num_rows && row < BITBUFFER_MAX_ROWS; ++row) {
        if (bits->bits_per_row[row] != 88) {
            error_ret = DECODE_ABORT_LENGTH;
            continue;
        }
        if (crc16lsb(bits->row_data[row], 11, 0x00b2, 0x00d0) == 0) {
            good = (int)row;
            break;
        }
        decoder_log_bitrow(decoder, 1, __func__, bits->row_data[row], 88, "sensor bad CRC");
        error_ret = DECODE_FAIL_MIC;
    }
    if (good < 0)
        return error_ret;

    const uint8_t *b = bits->row_data[good];
    int subtype = b[5] & 3;
    int id = (b[0] << 16) | (b[1] << 8) | b[3];
    int battery_ok = (b[2] >> 6) & 1;
    float temp_c = (((b[4] << 4) | (b[5] >> 4)) - 1000) * 0.1f;
    int humidity = ((b[6] & 0x1f) << 2) | (b[7] >> 6);
    int water = (b[7] & 0x0f) == 0x0f;
    float probe_temp_c = ((((b[7] & 0x0f) << 8) | b[8]) - 1000) * 0.1f;
    int probe_humidity = b[9] & 0x7f;

    data_record *data = data_make(
            "model",           "",          VT_STRING, (b[2] & 1) ? "Acurite-00275rm" : "Acurite-00276rm",
            "subtype",         "Probe",     VT_INT,    subtype,
            "id",              "",          VT_INT,    id,
            "battery_ok",      "Battery",   VT_INT,    battery_ok,
            "temperature_C",   "Celsius",   VT_FORMAT, "%.1f C", VT_DOUBLE, (double)temp_c,
            "humidity",        "Humidity",  VT_FORMAT, "%u %%", VT_INT, humidity,
            "water",           "",          VT_COND,   subtype == 1, VT_INT, water,
            "temperature_1_C", "Celsius",   VT_COND,   subtype == 2 || subtype == 3, VT_FORMAT, "%.1f C", VT_DOUBLE, (double)probe_temp_c,
            "humidity_1",      "Humidity",  VT_COND,   subtype == 3, VT_FORMAT, "%u %%", VT_INT, probe_humidity,
            "mic",             "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *acurite_rain_896_output_fields[] = {
        "model",
        "id",
        "rain_mm",
        nullptr,
};

constexpr const char *acurite_th_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "humidity",
        "status",
        "mic",
        nullptr,
};

constexpr const char *acurite_txr_output_fields[] = {
        "model",
        "message_type",
        "id",
        "channel",
        "sequence_num",
        "battery_ok",
        "leak_detected",
        "temperature_C",
        "temperature_F",
        "humidity",
        "wind_avg_mi_h",
        "wind_avg_km_h",
        "wind_dir_deg",
        "rain_in",
        "rain_mm",
        "storm_dist",
        "strike_count",
        "strike_distance",
        "uv",
        "lux",
        "active",
        "exception",
        "raw_msg",
        "rfi",
        "mic",
        nullptr,
};

constexpr const char *acurite_986_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_F",
        "status",
        "mic",
        nullptr,
};

constexpr const char *acurite_606_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "temperature_C",
        "mic",
        nullptr,
};

constexpr const char *acurite_00275rm_output_fields[] = {
        "model",
        "subtype",
        "id",
        "battery_ok",
        "temperature_C",
        "humidity",
        "water",
        "temperature_1_C",
        "humidity_1",
        "mic",
        nullptr,
};

constexpr const char *acurite_590tx_output_fields[] = {
        "model",
        "id",
        "battery_ok",
        "channel",
        "temperature_C",
        "humidity",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder acurite_rain_896 = {
        .name = "Acurite 896 Rain Gauge",
        .modulation = OOK_PPM,
        .short_us = 1000,
        .long_us = 2000,
        .reset_us = 5000,
        .gap_us = 3500,
        .decode_cb = &acurite_rain_896_decode,
        .disabled = 1,
        .fields = acurite_rain_896_output_fields,
};

extern const r_decoder acurite_th = {
        .name = "Acurite 609TXC Temperature and Humidity Sensor",
        .modulation = OOK_PPM,
        .short_us = 1000,
        .long_us = 2000,
        .reset_us = 10000,
        .gap_us = 3000,
        .decode_cb = &acurite_th_decode,
        .fields = acurite_th_output_fields,
};

extern const r_decoder acurite_txr = {
        .name = "Acurite 592TXR Temp/Humidity, 5n1 Weather Station, 6045 Lightning, 899 Rain, 3N1, Atlas",
        .modulation = OOK_PWM,
        .short_us = 220,
        .long_us = 408,
        .reset_us = 4000,
        .gap_us = 500,
        .sync_us = 620,
        .decode_cb = &acurite_txr_callback,
        .fields = acurite_txr_output_fields,
};

extern const r_decoder acurite_986 = {
        .name = "Acurite 986 Refrigerator / Freezer Thermometer",
        .modulation = OOK_PPM,
        .short_us = 520,
        .long_us = 880,
        .reset_us = 4000,
        .gap_us = 1280,
        .decode_cb = &acurite_986_decode,
        .fields = acurite_986_output_fields,
};

extern const r_decoder acurite_606 = {
        .name = "Acurite 606TX Temperature Sensor",
        .modulation = OOK_PPM,
        .short_us = 2000,
        .long_us = 4000,
        .reset_us = 10000,
        .gap_us = 7000,
        .decode_cb = &acurite_606_decode,
        .fields = acurite_606_output_fields,
};

extern const r_decoder acurite_00275rm = {
        .name = "Acurite 00275rm,00276rm Temp/Humidity with optional probe",
        .modulation = OOK_PWM,
        .short_us = 232,
        .long_us = 420,
        .reset_us = 708,
        .gap_us = 520,
        .sync_us = 632,
        .decode_cb = &acurite_00275rm_decode,
        .fields = acurite_00275rm_output_fields,
};

extern const r_decoder acurite_590tx = {
        .name = "Acurite 590TX Temperature with optional Humidity",
        .modulation = OOK_PPM,
        .short_us = 500,
        .long_us = 1500,
        .reset_us = 3000,
        .gap_us = 1484,
        .sync_us = 500,
        .decode_cb = &acurite_590tx_decode,
        .fields = acurite_590tx_output_fields,
};
