// Oregon Scientific weather and energy sensors, protocol versions 2.1 and 3.
//
// Both are Manchester coded at about 1024 bit/s and share one message model
// of 4-bit nibbles, each sent least significant bit first (so every nibble is
// bit-reversed after decoding). Nibbles are numbered in the order they are
// sent, n[0] being the high nibble of the first message byte:
//
//     SSSS CHHR BBBB ... KK
//
// S sensor identifier (four hex digits, it selects the layout), C channel,
// H rolling house code (n[6] high, n[5] low), R flags (bit 2: battery low),
// B readings as binary-coded decimal digits, least significant first; K the
// sum of the nibbles before it, modulo 256, low nibble first.
//
// Version 2.1 sends every data bit twice, the second copy inverted, so after
// the zero-bit slicer the row holds Manchester pairs: a preamble of 55 or aa
// bytes, the sync nibble 0xa (as 0x99 pairs), then the message pairs. The
// number of decoded bits tells sensors with the same identifier apart.
//
// Version 3 sends plain bits: a preamble of ones (or zeros, when the slicer
// caught the signal inverted), the sync nibble 0xa, then the message.
//
// The CM160 and CM180 energy monitors use the version 3 framing with a
// layout of their own, told apart by the first message byte.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

// Several diagnostics carry more than the 59 characters decoder_logf keeps;
// they are formatted here so that the values at their ends survive.
__attribute__((format(printf, 4, 5)))
void os_logf(r_decoder *decoder, int level, const char *func, const char *format, ...)
{
    // Level 0 goes out whatever the verbosity; a higher level needs verbose to be at least that
    // high. Testing first spares the formatting work for messages nobody will see.
    if (level > 0 && decoder->verbose < level)
        return;
    char msg[160];
    va_list ap;
    va_start(ap, format);
    // vsnprintf never writes past msg and ends it with a null, so a text over 159 characters is
    // cut, not overrun.
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    decoder_log(decoder, level, func, msg);
}

// The attribute's numbers count parameters from 1: the format string is the sixth and its
// arguments start at the seventh. They must change with the parameter list, or the compiler checks
// the wrong arguments.
__attribute__((format(printf, 6, 7)))
void os_logf_bitrow(r_decoder *decoder, int level, const char *func, const uint8_t *row, unsigned bit_len, const char *format, ...)
{
    if (level > 0 && decoder->verbose < level)
        return;
    char msg[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    decoder_log_bitrow(decoder, level, func, row, bit_len, msg);
}

// Nibble i in transmission order.
int nib(const uint8_t *msg, unsigned i)
{
    // Even indexes take the high half of a byte and odd ones the low half, so nibble 5 is the low
    // half of msg[2] and nibble 6 the high half of msg[3]. There is no bounds check; callers keep
    // i inside their buffer.
    return i % 2 ? msg[i / 2] & 0x0f : msg[i / 2] >> 4;
}

// The sum of nibbles first..k-1, modulo 256, against the byte sent in
// nibbles k (low) and k + 1 (high). Returns 0 when they agree.
int os_checksum(r_decoder *decoder, const uint8_t *msg, unsigned first, unsigned k)
{
    int sum = 0;
    for (unsigned i = first; i < k; ++i)
        sum += nib(msg, i);
    sum &= 0xff;
    // The low half of the sum is sent first, the reverse of how nibbles pair up in a message byte,
    // so the two are joined by hand: 3 in nibble k and 5 in nibble k + 1 give 0x53.
    int expected = nib(msg, k) | (nib(msg, k + 1) << 4);
    if (expected == sum)
        return 0;
    os_logf(decoder, 1, "validate_os_checksum",
            "Checksum error in Oregon Scientific message.    Expected: %02x    Calculated: %02x", expected, sum);
    // The dumped length is rounded down to whole bytes and still takes in both checksum nibbles: k
    // = 15 gives 76, cut to 72 bits, while nibble 16 ends at bit 68.
    decoder_log_bitrow(decoder, 1, "validate_os_checksum", msg, (k * 4 + 16) / 8 * 8, "Message");
    return -1;
}

// Sums from nibble 0, as the weather sensors need. The CM160 and CM180 records call os_checksum
// themselves because their sum starts at nibble 1.
int validate_os_checksum(r_decoder *decoder, const uint8_t *msg, unsigned k)
{
    return os_checksum(decoder, msg, 0, k);
}

// Version 2.1 layouts are known by their decoded length as well: a message
// of another length is logged and dropped before its checksum is looked at.
int validate_os_v2_message(r_decoder *decoder, const uint8_t *msg, unsigned bits_expected, unsigned bits_received, unsigned k)
{
    // The length and k are separate facts about a layout: a 76-bit message with k = 15 has its
    // checksum in nibbles 15 and 16 and two more nibbles behind it that are not looked at.
    if (bits_received != bits_expected) {
        os_logf_bitrow(decoder, 1, "validate_os_v2_message", msg, bits_received,
                "Bit validation error on Oregon Scientific message. Expected %d bits, Message", bits_expected);
        return -1;
    }
    return validate_os_checksum(decoder, msg, k);
}

// Needs nibbles already reflected; on the raw bit order the result would match none of the
// identifiers in the dispatch code.
uint16_t os_sensor_id(const uint8_t *msg)
{
    return static_cast<uint16_t>((msg[0] << 8) | msg[1]);
}

// The nibbles straddle two bytes and come low half first, so no single message byte holds the
// code: 3 in nibble 5 and 0xa in nibble 6 give 0xa3, reported as 163.
int os_rolling_code(const uint8_t *msg)
{
    return (nib(msg, 6) << 4) | nib(msg, 5);
}

// Channel 3 is sent as 4 (a one-hot channel bit), except by the sensors
// that really have a fourth channel.
int os_channel(const uint8_t *msg, uint16_t sensor_id)
{
    int channel = nib(msg, 4);
    // The mask drops the first digit and bit 4, so one test covers both the 0x?CC3 and the 0x?CD3
    // identifiers. 0xcc23 does not fit that pattern and is listed on its own.
    bool four_channels = sensor_id == 0xf824 || sensor_id == 0xcc23 || (sensor_id & 0x0fef) == 0x0cc3;
    if (channel == 4 && !four_channels)
        channel = 3;
    return channel;
}

// The flag is set when the battery is low, while the record reports 1 for a good one, hence the
// comparison with 0.
int os_battery_ok(const uint8_t *msg)
{
    return (nib(msg, 7) & 0x4) == 0;
}

// Sign and magnitude, not two's complement: nibbles 10, 9 and 8 hold tens, units and tenths, and
// bit 3 of nibble 11 makes the value negative. Digits 2, 1, 5 give 21.5, or -21.5 with the bit
// set. Digits above 9 are not refused here; layouts that need that check them before the call.
double os_temperature(const uint8_t *msg)
{
    double temp_c = (nib(msg, 10) * 100 + nib(msg, 9) * 10 + nib(msg, 8)) / 10.0;
    return nib(msg, 11) & 0x8 ? -temp_c : temp_c;
}

// Tens in nibble 13, units in nibble 12. Like os_temperature it trusts the digits, so 0xf in both
// would read as 165.
int os_humidity(const uint8_t *msg)
{
    return nib(msg, 13) * 10 + nib(msg, 12);
}

// Both ends of the range are included. Nibbles that carry flags or a sign, such as nibble 11 of a
// temperature, must be left out of it, as they may exceed 9.
bool os_bcd_digits(const uint8_t *msg, unsigned first, unsigned last)
{
    for (unsigned i = first; i <= last; ++i) {
        if (nib(msg, i) > 9)
            return false;
    }
    return true;
}

// The 1 is the count of events, so a record function can end with this call and its result travels
// unchanged up to oregon_scientific_decode, which takes a positive value as success.
int os_emit(r_decoder *decoder, data_record *data)
{
    decoder_output_data(decoder, data);
    return 1;
}

// ---- Version 2.1 ------------------------------------------------------------

int os_temp_record(r_decoder *decoder, const char *model, const uint8_t *msg, const char *temp_label)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // temp_label changes only the display label; the key stays temperature_C, so consumers of the
    // data see the same field for every model. The caller must have checked the checksum already.
    return os_emit(decoder, data_make(
            "model",         "",           VT_STRING, model,
            "id",            "House Code", VT_INT,    os_rolling_code(msg),
            "channel",       "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",    "Battery",    VT_INT,    os_battery_ok(msg),
            "temperature_C", temp_label,   VT_FORMAT, "%.02f C", VT_DOUBLE, os_temperature(msg),
            nullptr));
}

// Same nibbles as os_temp_record with humidity added from nibbles 12 and 13, so it fits only
// layouts whose checksum starts at nibble 14 or later.
int os_temp_hum_record(r_decoder *decoder, const char *model, const uint8_t *msg, const char *temp_label)
{
    uint16_t sensor_id = os_sensor_id(msg);
    return os_emit(decoder, data_make(
            "model",         "",           VT_STRING, model,
            "id",            "House Code", VT_INT,    os_rolling_code(msg),
            "channel",       "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",    "Battery",    VT_INT,    os_battery_ok(msg),
            "temperature_C", temp_label,   VT_FORMAT, "%.02f C", VT_DOUBLE, os_temperature(msg),
            "humidity",      "Humidity",   VT_FORMAT, "%u %%", VT_INT, os_humidity(msg),
            nullptr));
}

// Barometers: the pressure byte sits in nibbles 15 and 16.
int os_baro_record(r_decoder *decoder, const char *model, const uint8_t *msg, double pressure_hpa, const char *pressure_format)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // The pressure arrives already converted because each model has its own offset and scale. The
    // format comes with it, since not every model is printed with the same number of decimals.
    return os_emit(decoder, data_make(
            "model",         "",           VT_STRING, model,
            "id",            "House Code", VT_INT,    os_rolling_code(msg),
            "channel",       "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",    "Battery",    VT_INT,    os_battery_ok(msg),
            "temperature_C", "Celsius",    VT_FORMAT, "%.02f C", VT_DOUBLE, os_temperature(msg),
            "humidity",      "Humidity",   VT_FORMAT, "%u %%", VT_INT, os_humidity(msg),
            "pressure_hPa",  "Pressure",   VT_FORMAT, pressure_format, VT_DOUBLE, pressure_hpa,
            nullptr));
}

// A plain binary byte sent low nibble first, not decimal digits: 0xd in nibble 15 and 0x9 in
// nibble 16 give 0x9d, or 157. Each caller adds its model's base.
int os_pressure_byte(const uint8_t *msg)
{
    return (nib(msg, 16) << 4) | nib(msg, 15);
}

// WGR968 anemometer: direction in degrees (three digits), average and gust
// speed in 0.1 m/s (three digits each).
int os_wgr968_record(r_decoder *decoder, const uint8_t *msg)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // Lowest digit first: 5, 2, 1 in nibbles 14 to 16 give 12.5 m/s. Here the gust follows the
    // average; the WGR800 record has the two the other way round, so the code can't be shared as
    // it is.
    double gust = nib(msg, 14) / 10.0 + nib(msg, 15) + nib(msg, 16) * 10;
    double average = nib(msg, 11) / 10.0 + nib(msg, 12) + nib(msg, 13) * 10;
    double direction = nib(msg, 10) * 100 + nib(msg, 9) * 10 + nib(msg, 8);
    return os_emit(decoder, data_make(
            "model",        "",           VT_STRING, "Oregon-WGR968",
            "id",           "House Code", VT_INT,    os_rolling_code(msg),
            "channel",      "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",   "Battery",    VT_INT,    os_battery_ok(msg),
            "wind_max_m_s", "Gust",       VT_FORMAT, "%2.1f m/s", VT_DOUBLE, gust,
            "wind_avg_m_s", "Average",    VT_FORMAT, "%2.1f m/s", VT_DOUBLE, average,
            "wind_dir_deg", "Direction",  VT_FORMAT, "%3.1f degrees", VT_DOUBLE, direction,
            nullptr));
}

// RGR968 rain gauge: the rate in 0.1 mm/h with its digits rotated (the
// tenths come last), the total in 0.1 mm.
int os_rgr968_record(r_decoder *decoder, const uint8_t *msg)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // Nibble 9 holds the tens, nibble 8 the units and nibble 10 the tenths: 1, 2 and 3 in that
    // order give 12.3 mm/h.
    double rate = (nib(msg, 9) * 100 + nib(msg, 8) * 10 + nib(msg, 10)) / 10.0;
    // The total keeps the usual order, nibble 11 lowest: 0, 1, 2, 3, 4 read from nibble 15 down to
    // 11 give 123.4 mm.
    double total = (nib(msg, 15) * 10000 + nib(msg, 14) * 1000 + nib(msg, 13) * 100 + nib(msg, 12) * 10 + nib(msg, 11)) / 10.0;
    return os_emit(decoder, data_make(
            "model",          "",           VT_STRING, "Oregon-RGR968",
            "id",             "House Code", VT_INT,    os_rolling_code(msg),
            "channel",        "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",     "Battery",    VT_INT,    os_battery_ok(msg),
            "rain_rate_mm_h", "Rain Rate",  VT_FORMAT, "%.02f mm/h", VT_DOUBLE, rate,
            "rain_mm",        "Total Rain", VT_FORMAT, "%.02f mm", VT_DOUBLE, total,
            nullptr));
}

// THN132N: a thermometer whose short message carries no CRC, so its digits
// and range are checked as well.
int os_thn132n_record(r_decoder *decoder, const uint8_t *msg)
{
    // The digits go first because one above 9 would spill into the next decimal place and could
    // still yield a believable temperature. Nibble 11 is left out, as it carries the sign.
    if (nib(msg, 10) > 9 || nib(msg, 9) > 9 || nib(msg, 8) > 9) {
        decoder_log(decoder, 1, "oregon_scientific_v2_1_decode", "THN132N Message failed BCD sanity check.");
        return DECODE_FAIL_SANITY;
    }
    double temp_c = os_temperature(msg);
    // The limits themselves pass: 70.0 and -50.0 are reported, 70.1 is not.
    if (temp_c > 70 || temp_c < -50) {
        os_logf(decoder, 1, "oregon_scientific_v2_1_decode", "THN132N Message failed values sanity check: temperature_C %3.1fC.", temp_c);
        return DECODE_FAIL_SANITY;
    }
    return os_temp_record(decoder, "Oregon-THN132N", msg, "Celsius");
}

int os_uvr128_record(r_decoder *decoder, const uint8_t *msg)
{
    if (nib(msg, 8) > 9 || nib(msg, 9) > 9) {
        decoder_log(decoder, 1, "oregon_scientific_v2_1_decode", "UVR128 Message failed BCD sanity check.");
        return DECODE_FAIL_SANITY;
    }
    int uv = nib(msg, 9) * 10 + nib(msg, 8);
    // Two digits can express up to 99, so the range check still matters after the digit check; 25
    // is the highest index let through.
    if (uv > 25) {
        os_logf(decoder, 1, "oregon_scientific_v2_1_decode", "UVR128 Message failed values sanity check: uv %u.", uv);
        return DECODE_FAIL_SANITY;
    }
    return os_emit(decoder, data_make(
            "model",      "",           VT_STRING, "Oregon-UVR128",
            "id",         "House Code", VT_INT,    os_rolling_code(msg),
            "uv",         "UV Index",   VT_FORMAT, "%u", VT_INT, uv,
            "battery_ok", "Battery",    VT_INT,    os_battery_ok(msg),
            nullptr));
}

// RTGR328N clock message: the DCF77/WWVB time the sensor received, as BCD
// digits from the seconds up to the year.
int os_radio_clock_record(r_decoder *decoder, const uint8_t *msg)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // A normal time takes 19 characters. The digits are not checked here, but even nibbles of 15
    // throughout stay within the 32 bytes, and snprintf bounds the write in any case.
    char clock[32];
    // The month is nibble 16 alone, printed as its value, so 0xc shows as 12; nibble 17 is not
    // used. With 2 and 4 in nibbles 19 and 18, 5 in 16, and 1 and 7 in 15 and 14, the date reads
    // 2024-05-17.
    snprintf(clock, sizeof clock, "%04d-%02d-%02dT%02d:%02d:%02d",
            2000 + nib(msg, 19) * 10 + nib(msg, 18), nib(msg, 16), nib(msg, 15) * 10 + nib(msg, 14),
            nib(msg, 13) * 10 + nib(msg, 12), nib(msg, 11) * 10 + nib(msg, 10), nib(msg, 9) * 10 + nib(msg, 8));
    return os_emit(decoder, data_make(
            "model",       "",            VT_STRING, "Oregon-RTGR328N",
            "id",          "House Code",  VT_INT,    os_rolling_code(msg),
            "channel",     "Channel",     VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",  "Battery",     VT_INT,    os_battery_ok(msg),
            "radio_clock", "Radio Clock", VT_STRING, clock,
            nullptr));
}

// Narrower than the 0x?CC3 mask of the dispatcher: only these five first digits are taken as an
// RTGR328N, and a 173-bit message with another one gives no record.
bool is_rtgr328n_id(uint16_t sensor_id)
{
    return sensor_id == 0xccc3 || sensor_id == 0xdcc3 || sensor_id == 0x9cc3 || sensor_id == 0xbcc3 || sensor_id == 0xacc3;
}

// Dispatch on the identifier and the decoded length. The 0x?CC3 family
// (RTGN129, RTGR328N, RTGN318) shares one identifier pattern and is told
// apart by length alone.
int os_v2_1_dispatch(r_decoder *decoder, const uint8_t *msg, unsigned num_bits, const bitbuffer *bits)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // The first digit is masked off because it varies between sensors of one family. 0xcc23 and
    // 0xcc43 end differently, so neither mask catches them.
    bool cc3_family = (sensor_id & 0x0fff) == 0x0cc3;
    bool cd3_family = (sensor_id & 0x0fff) == 0x0cd3;

    if (sensor_id == 0x1d20 || sensor_id == 0x1d30) {
        // A result of 0 means no event, and oregon_scientific_decode then offers the same row to
        // version 3. The other failed checks in this function end the same way.
        if (validate_os_v2_message(decoder, msg, 76, num_bits, 15) != 0)
            return 0;
        return os_temp_hum_record(decoder, sensor_id == 0x1d20 ? "Oregon-THGR122N" : "Oregon-THGR968", msg, "Temperature");
    }
    if (sensor_id == 0x3d00) {
        if (validate_os_v2_message(decoder, msg, 94, num_bits, 17) != 0)
            return 0;
        return os_wgr968_record(decoder, msg);
    }
    if (sensor_id == 0x5d60) {
        if (validate_os_v2_message(decoder, msg, 92, num_bits, 19) != 0)
            return 0;
        // The byte counts whole hPa above the base, so 157 reads as 1013 hPa and the model can
        // express 856 to 1111.
        return os_baro_record(decoder, "Oregon-BHTR968", msg, os_pressure_byte(msg) + 856, "%.0f hPa");
    }
    if (sensor_id == 0x5d50) {
        if (validate_os_v2_message(decoder, msg, 84, num_bits, 19) != 0)
            return 0;
        // Same byte as the BHTR968 but a lower base: 1013 hPa is sent as 218 here, and the range
        // is 795 to 1050.
        return os_baro_record(decoder, "Oregon-BTHR918", msg, os_pressure_byte(msg) + 795, "%.0f hPa");
    }
    if (sensor_id == 0x2d10) {
        if (validate_os_v2_message(decoder, msg, 80, num_bits, 16) != 0)
            return 0;
        return os_rgr968_record(decoder, msg);
    }
    // Two models share this identifier and the checksum position, so the length picks the model
    // instead of being validated. Any other length runs on to the unrecognized message log at the
    // end.
    if (sensor_id == 0xec40 && num_bits == 76) {
        if (validate_os_checksum(decoder, msg, 12) != 0)
            return 0;
        return os_temp_record(decoder, "Oregon-THR228N", msg, "Celsius");
    }
    if (sensor_id == 0xec40 && num_bits == 64) {
        if (validate_os_checksum(decoder, msg, 12) != 0)
            return 0;
        return os_thn132n_record(decoder, msg);
    }
    // Every path in this block returns, so a family member of an unlisted length ends quietly with
    // 0 and never reaches the unrecognized message log.
    if (cc3_family) {
        if (num_bits == 80) {
            if (validate_os_checksum(decoder, msg, 15) != 0)
                return 0;
            return os_temp_hum_record(decoder, "Oregon-RTGN129", msg, "Celsius");
        }
        if (num_bits == 173 && is_rtgr328n_id(sensor_id)) {
            if (validate_os_checksum(decoder, msg, 15) != 0)
                return 0;
            return os_temp_hum_record(decoder, "Oregon-RTGR328N", msg, "Temperature");
        }
        if (num_bits == 76) {
            if (validate_os_checksum(decoder, msg, 15) != 0)
                return 0;
            return os_temp_hum_record(decoder, "Oregon-RTGN318", msg, "Celsius");
        }
        // The result is dropped on purpose: the call serves only to log a mismatch, and no record
        // is made either way.
        if (num_bits == 100)
            validate_os_checksum(decoder, msg, 21); // a clock message whose layout is unknown
        return 0;
    }
    // The clock digits reach up to nibble 19, which is why the checksum sits as far back as nibble
    // 21.
    if (sensor_id == 0x8ae3 || sensor_id == 0x8ce3) {
        if (validate_os_v2_message(decoder, msg, 100, num_bits, 21) != 0)
            return 0;
        return os_radio_clock_record(decoder, msg);
    }
    if (sensor_id == 0xcc43 || cd3_family) {
        // A 104-bit message fails here on its length, which is logged, and then has the checksum
        // of its own layout tried for the log alone.
        if (validate_os_v2_message(decoder, msg, 68, num_bits, 12) != 0) {
            if (num_bits == 104)
                validate_os_checksum(decoder, msg, 18); // the longer message, layout unknown
            return 0;
        }
        return os_temp_record(decoder, sensor_id == 0xcc43 ? "Oregon-THN129" : "Oregon-RTHN129", msg, "Celsius");
    }
    if (sensor_id == 0x5d53) {
        if (validate_os_v2_message(decoder, msg, 92, num_bits, 19) != 0)
            return 0;
        // The byte counts steps of 2 hPa above 600 and the lowest bit of nibble 17 adds the odd
        // one: 206 with the bit set gives 600 + 1 + 412 = 1013. The range is 600 to 1111.
        double pressure = 600 + (nib(msg, 17) & 1) + 2 * os_pressure_byte(msg);
        return os_baro_record(decoder, "Oregon-BTHGN129", msg, pressure, "%.02f hPa");
    }
    if (sensor_id == 0xec70 && num_bits == 148) {
        if (validate_os_checksum(decoder, msg, 12) != 0)
            return 0;
        return os_uvr128_record(decoder, msg);
    }
    if (sensor_id == 0xcc23) {
        // 173 is also the most bits oregon_scientific_v2_1_decode asks for, so a longer
        // transmission arrives here cut to this length and still matches.
        if (validate_os_v2_message(decoder, msg, 173, num_bits, 15) != 0)
            return 0;
        return os_temp_hum_record(decoder, "Oregon-THGR328N", msg, "Temperature");
    }

    // With no sync found the decoded row is empty and its identifier reads 0, so the raw row is
    // logged, the only data worth seeing. From 17 bits up the identifier was fully received and
    // can be named.
    if (num_bits < 17) {
        decoder_log_bitrow(decoder, 1, "oregon_scientific_v2_1_decode", bits->row_data[0], bits->bits_per_row[0],
                "Possible Oregon Scientific v2.1 message, but sync nibble wasn't found. Raw");
    }
    else {
        os_logf_bitrow(decoder, 1, "oregon_scientific_v2_1_decode", msg, num_bits,
                "Unrecognized Oregon Scientific v2.1 message (device ID %4x)", sensor_id);
    }
    return 0;
}

int oregon_scientific_v2_1_decode(r_decoder *decoder, bitbuffer *bits)
{
    const uint8_t *b = bits->row_data[0];
    // Byte 0 is not tested, so damage at the very start of the preamble does no harm. Both phases
    // are accepted, since the slicer may begin on either half of a pair.
    if (!((b[1] == 0x55 && b[2] == 0x55) || (b[1] == 0xaa && b[2] == 0xaa))) {
        if (b[3] != 0)
            decoder_log_bitrow(decoder, 1, __func__, b, bits->bits_per_row[0], "Badly formatted OS v2.1 message");
        return DECODE_ABORT_EARLY;
    }

    // The sync nibble's pairs may sit up to 7 bits late behind the preamble.
    bitbuffer databits;
    // Must be cleared even though decoding fills it: when no sync matches, the code below reads
    // this row, and the dispatcher relies on a zero identifier and length.
    bitbuffer_clear(&databits);
    // Holds row bits 24 to 55, enough for a 16-bit window at eight offsets. The cast keeps the top
    // byte from being shifted into the sign of an int.
    uint32_t test_val = (static_cast<uint32_t>(b[3]) << 24) | (b[4] << 16) | (b[5] << 8) | b[6];
    for (unsigned j = 0; j < 8; ++j) {
        // Mask and patterns slide right together, one bit per try. At j = 3 the mask is 0x1fffe000
        // and the pattern 0x0ab32000, which is 55 99 starting three bits later.
        uint32_t mask = 0xffff0000u >> j;
        uint32_t pattern = 0x55990000u >> j;
        // Only the preamble byte differs between the two patterns; the sync pairs behind it must
        // be 99 in both.
        uint32_t pattern_inv = 0xaa990000u >> j;
        os_logf(decoder, 1, __func__, "OS v2.1 sync byte search - test_val=%08x pattern=%08x    mask=%08x",
                test_val, pattern, mask);
        if ((test_val & mask) == pattern || (test_val & mask) == pattern_inv) {
            os_logf(decoder, 1, __func__, "OS v2.1 Sync test val %08x found, starting decode at bit %d", test_val, j + 40);
            // The window begins at bit 24 + j and is 16 bits long, so the message pairs start at
            // 40 + j. Starting one bit off would pair the halves of different bits.
            bitbuffer_manchester_decode(bits, 0, j + 40, &databits, 173);
            // Rounded up so that a last, partly filled byte is reflected too: 76 bits make 10
            // bytes. Everything after this line counts on nibbles in their normal bit order.
            reflect_nibbles(databits.row_data[0], (databits.bits_per_row[0] + 7u) / 8u);
            break;
        }
    }
    const uint8_t *msg = databits.row_data[0];
    unsigned num_bits = databits.bits_per_row[0];
    os_logf(decoder, 1, __func__, "Found sensor_id (%08x)", os_sensor_id(msg));
    return os_v2_1_dispatch(decoder, msg, num_bits, bits);
}

// ---- Version 3 --------------------------------------------------------------

int os_pcr800_record(r_decoder *decoder, const uint8_t *msg, const char *model, const char *rate_format, const char *total_format)
{
    uint16_t sensor_id = os_sensor_id(msg);
    // Four digits in 0.01 in/h, nibble 11 highest: 0, 1, 2, 5 give 1.25.
    double rate_in_h = (nib(msg, 11) * 1000 + nib(msg, 10) * 100 + nib(msg, 9) * 10 + nib(msg, 8)) / 100.0;
    // Six digits in 0.001 in, nibble 17 highest: 0, 1, 2, 3, 4, 5 give 12.345.
    double total_in = nib(msg, 17) * 100 + nib(msg, 16) * 10 + nib(msg, 15)
            + nib(msg, 14) / 10.0 + nib(msg, 13) / 100.0 + nib(msg, 12) / 1000.0;
    return os_emit(decoder, data_make(
            "model",          "",           VT_STRING, model,
            "id",             "House Code", VT_INT,    os_rolling_code(msg),
            "channel",        "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",     "Battery",    VT_INT,    os_battery_ok(msg),
            "rain_rate_in_h", "Rain Rate",  VT_FORMAT, rate_format, VT_DOUBLE, rate_in_h,
            "rain_in",        "Total Rain", VT_FORMAT, total_format, VT_DOUBLE, total_in,
            nullptr));
}

int os_thgr810_record(r_decoder *decoder, const uint8_t *msg)
{
    // Two ranges, because nibble 11 between them holds the sign and may be above 9.
    if (!os_bcd_digits(msg, 8, 10) || !os_bcd_digits(msg, 12, 13)) {
        decoder_log(decoder, 1, "oregon_scientific_v3_decode", "THGR810 Message failed BCD sanity check.");
        return DECODE_FAIL_SANITY;
    }
    double temp_c = os_temperature(msg);
    int humidity = os_humidity(msg);
    // Humidity of 99, the most two digits can say, is refused, while 98 passes. Temperatures of
    // exactly 70 and -50 pass as well.
    if (temp_c > 70 || temp_c < -50 || humidity > 98) {
        os_logf(decoder, 1, "oregon_scientific_v3_decode",
                "THGR810 Message failed values sanity check: temperature_C %3.1fC humidity %d%%.", temp_c, humidity);
        return DECODE_FAIL_SANITY;
    }
    return os_temp_hum_record(decoder, "Oregon-THGR810", msg, "Celsius");
}

int os_wgr800_record(r_decoder *decoder, const uint8_t *msg)
{
    // Only the six speed digits are decimal. Nibble 8, the direction, uses all sixteen values and
    // would wrongly fail this check.
    if (!os_bcd_digits(msg, 11, 16)) {
        decoder_log(decoder, 1, "oregon_scientific_v3_decode", "WGR800 Message failed BCD sanity check.");
        return DECODE_FAIL_SANITY;
    }
    uint16_t sensor_id = os_sensor_id(msg);
    double gust = nib(msg, 11) / 10.0 + nib(msg, 12) + nib(msg, 13) * 10;
    double average = nib(msg, 14) / 10.0 + nib(msg, 15) + nib(msg, 16) * 10;
    // One step is a sixteenth of a circle: 4 is 90 degrees and 15, the highest, is 337.5.
    double direction = nib(msg, 8) * 22.5;
    if (gust < 0 || gust > 56 || average < 0 || average > 56 || direction < 0 || direction > 337.5) {
        os_logf(decoder, 1, "oregon_scientific_v3_decode",
                "WGR800 Message failed values sanity check: wind_max_m_s %2.1f wind_avg_m_s %2.1f wind_dir_deg %3.1f.",
                gust, average, direction);
        return DECODE_FAIL_SANITY;
    }
    return os_emit(decoder, data_make(
            "model",        "",           VT_STRING, "Oregon-WGR800",
            "id",           "House Code", VT_INT,    os_rolling_code(msg),
            "channel",      "Channel",    VT_INT,    os_channel(msg, sensor_id),
            "battery_ok",   "Battery",    VT_INT,    os_battery_ok(msg),
            "wind_max_m_s", "Gust",       VT_FORMAT, "%2.1f m/s", VT_DOUBLE, gust,
            "wind_avg_m_s", "Average",    VT_FORMAT, "%2.1f m/s", VT_DOUBLE, average,
            "wind_dir_deg", "Direction",  VT_FORMAT, "%3.1f degrees", VT_DOUBLE, direction,
            nullptr));
}

// The energy monitors count power in their own units; 1.00625 brings the
// CM180's to watts, kept to the 16 bits the display shows.
int cm180_power(const uint8_t *c, unsigned lo)
{
    // The low nibble of the first byte is not part of the reading and is masked off. Bytes 0x90,
    // 0x01 give 0x190, or 400, times 1.00625 = 402.5, cut to 402. Converting through unsigned
    // makes a product above 65535 wrap in a defined way; a direct conversion from double to 16
    // bits would be undefined there.
    return static_cast<uint16_t>(static_cast<unsigned>(((c[lo + 1] << 8) | (c[lo] & 0xf0)) * 1.00625));
}

// The energy counter: 48 bits, little endian, in watt-seconds.
uint64_t cm180_energy(const uint8_t *c, unsigned first)
{
    // Each byte is widened before its shift, as the last one moves by 40 bits, more than an int
    // holds. Bytes 80 ee 36 00 00 00 make 3600000 watt-seconds, which the records show as 1.00
    // kWh.
    uint64_t counter = 0;
    for (unsigned i = 0; i < 6; ++i)
        counter |= static_cast<uint64_t>(c[first + i]) << (8 * i);
    return counter;
}

// The monitors send multi-nibble numbers low nibble first, so swapping the halves turns each pair
// into an ordinary byte: 0x26 becomes 0x62. The output must be a separate buffer with room for
// num_bytes.
void swap_nibbles(const uint8_t *msg, uint8_t *c, unsigned num_bytes)
{
    for (unsigned i = 0; i < num_bytes; ++i)
        c[i] = static_cast<uint8_t>((msg[i] << 4) | (msg[i] >> 4));
}

// Sizes both the version 3 message buffer and the swapped copies. oregon_scientific_v3_decode
// refuses rows with more data than this, so raising it also admits longer rows.
constexpr unsigned OS_V3_MSG_BYTES = 44;

int os_cm160_record(r_decoder *decoder, const uint8_t *msg)
{
    // The sum leaves out nibble 0 and is compared with nibbles 22 and 23.
    if (os_checksum(decoder, msg, 1, 22) != 0)
        return DECODE_FAIL_MIC;
    // A 12-bit reading with nibble 8 on top. 0x064 is 100, and 100 / 62.1 * 1000 is cut to 1610 W;
    // readings from 4070 up exceed 16 bits and wrap.
    int raw = (nib(msg, 8) << 8) | (nib(msg, 7) << 4) | nib(msg, 6);
    int power = static_cast<uint16_t>(static_cast<unsigned>(raw / 62.1 * 1000));
    return os_emit(decoder, data_make(
            "model",   "",           VT_STRING, "Oregon-CM160",
            "id",      "House Code", VT_INT,    nib(msg, 3),
            "power_W", "Power",      VT_FORMAT, "%d W", VT_INT, power,
            nullptr));
}

int os_cm180_record(r_decoder *decoder, const uint8_t *msg)
{
    if (os_checksum(decoder, msg, 1, 23) != 0)
        return DECODE_FAIL_SANITY;
    uint8_t c[OS_V3_MSG_BYTES];
    swap_nibbles(msg, c, OS_V3_MSG_BYTES);
    int sequence = c[1] & 0x0f;
    // The energy counter is read only from messages with sequence 0. For the others it stays 0,
    // and the condition on the energy field then drops it from the record.
    uint64_t counter = sequence == 0 ? cm180_energy(c, 5) : 0;
    return os_emit(decoder, data_make(
            "model",      "",                VT_STRING, "Oregon-CM180",
            "id",         "House Code",      VT_INT,    (c[2] << 8) | (c[1] & 0xf0),
            "battery_ok", "Battery",         VT_INT,    (c[3] & 0x1) == 0,
            "power_W",    "Power",           VT_FORMAT, "%d W", VT_INT, cm180_power(c, 3),
            "energy_kWh", "Energy",          VT_COND,   counter != 0, VT_FORMAT, "%2.2f kWh", VT_DOUBLE, counter / 3600.0 / 1000.0,
            "sequence",   "sequence number", VT_INT,    sequence,
            nullptr));
}

// The three-phase CM180i carries no checksum we know.
int os_cm180i_record(r_decoder *decoder, const uint8_t *msg, unsigned data_bits)
{
    uint8_t c[OS_V3_MSG_BYTES];
    swap_nibbles(msg, c, OS_V3_MSG_BYTES);
    int sequence = c[1] & 0x0f;
    // Three two-byte powers push the counter back to byte 9, against byte 5 on the CM180. It ends
    // at bit 120, so asking for 140 bits or more makes sure it was received and is not the zero
    // fill of the buffer.
    uint64_t counter = sequence == 0 && data_bits > 139 ? cm180_energy(c, 9) : 0;
    return os_emit(decoder, data_make(
            "model",      "",                VT_STRING, "Oregon-CM180i",
            "id",         "House Code",      VT_INT,    (c[2] << 8) | (c[1] & 0xf0),
            "battery_ok", "Battery",         VT_INT,    (c[3] & 0x40) == 0,
            "power1_W",   "Power1",          VT_FORMAT, "%d W", VT_INT, cm180_power(c, 3),
            "power2_W",   "Power2",          VT_FORMAT, "%d W", VT_INT, cm180_power(c, 5),
            "power3_W",   "Power3",          VT_FORMAT, "%d W", VT_INT, cm180_power(c, 7),
            "energy_kWh", "Energy",          VT_COND,   counter != 0, VT_FORMAT, "%2.2f kWh", VT_DOUBLE, counter / 3600.0 / 1000.0,
            "sequence",   "sequence number", VT_INT,    sequence,
            nullptr));
}

int oregon_scientific_v3_decode(r_decoder *decoder, bitbuffer *bits)
{
    const uint8_t *b = bits->row_data[0];
    // Signed on purpose: the subtractions below go negative when a pattern is missing, and
    // unsigned values would turn that into a huge length.
    int row_bits = bits->bits_per_row[0];

    // A preamble of ones, or of zeros when the slicer started on the
    // inverted signal.
    bool ones = (b[0] & 0x0f) == 0x0f && b[1] == 0xff && b[2] >= 0xc0;
    // Both tests look at the same 14 bits: the low half of byte 0, all of byte 1 and the top two
    // bits of byte 2. The first four bits of the row may be damaged.
    bool zeros = (b[0] & 0x0f) == 0x00 && b[1] == 0x00 && b[2] <= 0x3f;
    if (!ones && !zeros) {
        if (b[3] != 0)
            decoder_log_bitrow(decoder, 1, __func__, b, row_bits, "Unrecognized Msg in OS v3");
        return DECODE_ABORT_EARLY;
    }

    // The sync nibble as the four ways it arrives: after a run of zeros (a
    // plain and two shifted forms, the shifted ones starting inside the
    // pattern's second byte), or after a run of ones.
    static const uint8_t p1[] = {0x00, 0x05};
    static const uint8_t p2[] = {0x00, 0x46};
    static const uint8_t p3[] = {0x00, 0x4a};
    static const uint8_t p4[] = {0xff, 0xf5};
    // A pattern that is not found yields the row length, so the remaining count below becomes -16
    // or -8 and that form is passed over without a separate test.
    int pos1 = static_cast<int>(bitbuffer_search(bits, 0, 0, p1, 16));
    int pos2 = static_cast<int>(bitbuffer_search(bits, 0, 0, p2, 16));
    int pos3 = static_cast<int>(bitbuffer_search(bits, 0, 0, p3, 16));
    int pos4 = static_cast<int>(bitbuffer_search(bits, 0, 0, p4, 16));
    // The forms are tried in fixed order and the first that leaves enough bits wins: at least 56,
    // 52, 84 and 56. In a 120-bit row with p1 at bit 24, 80 bits remain and the message starts at
    // bit 40. A match too near the end falls through to the next form.
    int start;
    if (row_bits - pos1 - 16 > 55)
        start = pos1 + 16;
    else if (row_bits - pos2 - 8 > 51)
        start = pos2 + 8;
    else if (row_bits - pos3 - 8 > 83)
        start = pos3 + 8;
    else if (row_bits - pos4 - 16 > 55)
        start = pos4 + 16;
    else
        return DECODE_ABORT_EARLY;

    unsigned data_bits = static_cast<unsigned>(row_bits - start);
    // This guards the copy below: msg holds 352 bits, and a longer row would run past its end.
    if (data_bits > OS_V3_MSG_BYTES * 8)
        return DECODE_ABORT_EARLY;
    // The zero fill matters, since short messages are read by layouts that may look further;
    // nibbles not received then count as 0.
    uint8_t msg[OS_V3_MSG_BYTES] = {0};
    bitbuffer_extract_bytes(bits, 0, static_cast<unsigned>(start), msg, data_bits);
    // From here the nibbles are in the same form as in version 2.1, so both versions share the
    // checksum and field helpers.
    reflect_nibbles(msg, OS_V3_MSG_BYTES);

    uint16_t sensor_id = os_sensor_id(msg);
    switch (sensor_id) {
    case 0x2914:
        if (validate_os_checksum(decoder, msg, 18) != 0)
            return DECODE_FAIL_MIC;
        // Covers the rate and the total in one go: nibbles 8 to 11 and 12 to 17, right up to the
        // checksum.
        if (!os_bcd_digits(msg, 8, 17)) {
            decoder_log(decoder, 1, __func__, "PCR800 Message failed BCD sanity check.");
            return DECODE_FAIL_SANITY;
        }
        return os_pcr800_record(decoder, msg, "Oregon-PCR800", "%5.1f in/h", "%7.3f in");
    case 0x2d14:
        if (validate_os_checksum(decoder, msg, 18) != 0)
            return DECODE_FAIL_MIC;
        // Same digit positions as the PCR800; only the model name and the printed precision
        // differ.
        return os_pcr800_record(decoder, msg, "Oregon-PCR800a", "%3.1f in/h", "%3.1f in");
    case 0xf824:
    case 0xf8b4:
        if (validate_os_checksum(decoder, msg, 15) != 0)
            return DECODE_FAIL_MIC;
        return os_thgr810_record(decoder, msg);
    case 0xc844:
        if (validate_os_checksum(decoder, msg, 12) != 0)
            return DECODE_FAIL_MIC;
        return os_temp_record(decoder, "Oregon-THN802", msg, "Celsius");
    case 0xd874: {
        if (validate_os_checksum(decoder, msg, 13) != 0)
            return DECODE_FAIL_MIC;
        // The UV index has its digits where the UVR128 has them, units in nibble 8 and tens in
        // nibble 9, but this model also reports a channel.
        return os_emit(decoder, data_make(
                "model",      "",           VT_STRING, "Oregon-UV800",
                "id",         "House Code", VT_INT,    os_rolling_code(msg),
                "channel",    "Channel",    VT_INT,    os_channel(msg, sensor_id),
                "battery_ok", "Battery",    VT_INT,    os_battery_ok(msg),
                "uv",         "UV Index",   VT_FORMAT, "%u", VT_INT, nib(msg, 9) * 10 + nib(msg, 8),
                nullptr));
    }
    case 0x1984:
    case 0x1994:
        if (validate_os_checksum(decoder, msg, 17) != 0)
            return DECODE_FAIL_MIC;
        return os_wgr800_record(decoder, msg);
    default:
        break;
    }
    // The monitors come after the switch because they are known by one byte only, a weaker test
    // than a full identifier. None of the identifiers above begins with 0x20 to 0x26, so the two
    // groups do not collide.
    if (msg[0] >= 0x20 && msg[0] <= 0x24)
        return os_cm160_record(decoder, msg);
    if (msg[0] == 0x26)
        return os_cm180_record(decoder, msg);
    if (msg[0] == 0x25)
        return os_cm180i_record(decoder, msg, data_bits);

    // Two nonzero bytes suggest a real message from an unknown sensor, so the decoded form is
    // logged along with the raw row. Otherwise the start was probably misjudged, and only the raw
    // row is of use.
    if (msg[0] != 0 && msg[1] != 0) {
        decoder_log(decoder, 1, __func__, "Message received from unrecognized Oregon Scientific v3 sensor.");
        decoder_log_bitrow(decoder, 1, __func__, msg, data_bits, "Message");
        decoder_log_bitrow(decoder, 1, __func__, b, row_bits, "Raw");
    }
    else if (b[3] != 0) {
        decoder_log(decoder, 1, __func__, "Possible Oregon Scientific v3 message, but sync nibble wasn't found");
        decoder_log_bitrow(decoder, 1, __func__, b, row_bits, "Raw Data");
    }
    return DECODE_FAIL_SANITY;
}

// Version 2.1 first; a row it cannot use is offered to version 3, whose
// result then stands.
int oregon_scientific_decode(r_decoder *decoder, bitbuffer *bits)
{
    int ret = oregon_scientific_v2_1_decode(decoder, bits);
    // Only a reported event stops here. Both 0 and the failure codes lead on to version 3, so a
    // version 2.1 failure code is never returned to the caller.
    if (ret > 0)
        return ret;
    return oregon_scientific_v3_decode(decoder, bits);
}

// The three-phase monitor's power keys follow the single-phase one.
constexpr const char *oregon_scientific_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "rain_rate",
        "rain_rate_mm_h",
        "rain_rate_in_h",
        "rain_total",
        "rain_mm",
        "rain_in",
        "gust",
        "average",
        "direction",
        "wind_max_m_s",
        "wind_avg_m_s",
        "wind_dir_deg",
        "pressure_hPa",
        "uv",
        "power_W",
        "power1_W",
        "power2_W",
        "power3_W",
        "energy_kWh",
        "radio_clock",
        "sequence",
        nullptr,
};

} // namespace

// One entry serves both protocol versions, since they share the line code and timing; telling them
// apart is left to the callback, which gets the sliced row and tries each in turn.
extern const r_decoder oregon_scientific = {
        .name = "Oregon Scientific Weather Sensor",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 440,
        .long_us = 0,
        .reset_us = 2400,
        .decode_cb = &oregon_scientific_decode,
        .fields = oregon_scientific_output_fields,
};
