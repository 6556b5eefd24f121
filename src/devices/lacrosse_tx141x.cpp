// LaCrosse TX141 family (TX141-Bv2, TX141TH-Bv2, TX141-Bv3, TX141W,
// TX145wsdth) and the same sensors sold under the TFA and ORIA names.
//
// Pulse width coded: a 208 us pulse for 0 and a 417 us pulse for 1, rows
// led by 833 us sync pulses. The slicer reads short pulses as 1, so every
// variant inverts the buffer first. The row length tells the variants apart:
//
// 64 bits, TX141W and TX145wsdth, sent at least twice:
//     00001III IIIIIIII IIIIIIII LTCCSSSS AAAAAAAA AAAABBBB BBBBBBBB KKKKKKKK
//   I id; L battery low; T test button; C channel; S subtype; K CRC-8
//   (polynomial 0x31) of the first seven bytes. Subtype 1: A temperature in
//   0.1 C offset by 500, B humidity in %. Subtype 2: A wind speed in
//   0.1 km/h, B wind direction in degrees.
//
// 40 bits, TX141TH-Bv2 (a 41st bit is sometimes sliced from the row end):
//     IIIIIIII LXCCTTTT TTTTTTTT HHHHHHHH DDDDDDDD
//   I id, chosen anew when the batteries are changed; L battery low; X test
//   button; C channel; T temperature in 0.1 C offset by 500; H humidity in %;
//   D LFSR digest (generator 0x31, key 0xf4, bits read last to first).
//
// 32 to 39 bits, TX141-B (32), TX141-Bv3 (33 to 36), TX141-Bv2 (37 to 39):
//     IIIIIIII BXCCTTTT TTTTTTTT ...
//   as above, but B is battery good and the tail carries no check we know.
#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

int lacrosse_tx141w_decode(r_decoder *decoder, const uint8_t *b)
{
    if (b[0] >> 3 != 1)
        return DECODE_ABORT_EARLY;
    if (crc8(b, 8, 0x31, 0) != 0)
        return DECODE_FAIL_MIC;

    int id = ((b[0] & 0x07) << 16) | (b[1] << 8) | b[2];
    int battery_low = b[3] >> 7;
    int test = (b[3] >> 6) & 1;
    int channel = (b[3] >> 4) & 0x03;
    int subtype = b[3] & 0x0f;
    int value1 = (b[4] << 4) | (b[5] >> 4);
    int value2 = ((b[5] & 0x0f) << 8) | b[6];

    data_record *data;
    if (subtype == 1) {
        data = data_make(
                "model",         "",              VT_STRING, "LaCrosse-TX141W",
                "id",            "Sensor ID",     VT_FORMAT, "%05x", VT_INT, id,
                "channel",       "Channel",       VT_FORMAT, "%01x", VT_INT, channel,
                "battery_ok",    "Battery level", VT_INT,    !battery_low,
                "temperature_C", "Temperature",   VT_FORMAT, "%.2f C", VT_DOUBLE, (value1 - 500) * 0.1,
                "humidity",      "Humidity",      VT_FORMAT, "%u %%", VT_INT, value2,
                "test",          "Test?",         VT_INT,    test,
                "mic",           "Integrity",     VT_STRING, "CRC",
                nullptr);
    }
    else if (subtype == 2) {
        data = data_make(
                "model",         "",               VT_STRING, "LaCrosse-TX141W",
                "id",            "Sensor ID",      VT_FORMAT, "%05x", VT_INT, id,
                "channel",       "Channel",        VT_FORMAT, "%01x", VT_INT, channel,
                "battery_ok",    "Battery level",  VT_INT,    !battery_low,
                "wind_avg_km_h", "Wind speed",     VT_FORMAT, "%.1f km/h", VT_DOUBLE, value1 * 0.1,
                "wind_dir_deg",  "Wind direction", VT_INT,    value2,
                "test",          "Test?",          VT_INT,    test,
                "mic",           "Integrity",      VT_STRING, "CRC",
                nullptr);
    }
    else {
        decoder_logf(decoder, 1, __func__, "unknown subtype: %d", subtype);
        return DECODE_FAIL_OTHER;
    }
    decoder_output_data(decoder, data);
    return 1;
}

int lacrosse_tx141x_decode(r_decoder *decoder, bitbuffer *bits)
{
    // A package of many rows is a full transmission: demand more intact
    // copies from it, so a short row repeated by noise is not taken.
    unsigned min_repeats = bits->num_rows >= 6 ? 5 : 3;
    int r = bitbuffer_find_repeated_row(bits, min_repeats, 32);
    if (r < 0)
        r = bitbuffer_find_repeated_row(bits, 2, 64); // the 64-bit format may come with only two copies
    if (r < 0)
        return DECODE_ABORT_LENGTH;

    unsigned n = bits->bits_per_row[r];
    const uint8_t *b = bits->row_data[r];

    if (n >= 64) {
        bitbuffer_invert(bits);
        return lacrosse_tx141w_decode(decoder, b);
    }
    if (n >= 42)
        return DECODE_ABORT_LENGTH;
    // A trailing pulse can add a 41st bit to a short package; more than 12
    // rows of 41 bits is more than these sensors send.
    if (n == 41 && bits->num_rows > 12)
        return DECODE_ABORT_LENGTH;

    bitbuffer_invert(bits);

    enum { TX141B, TX141BV2, TX141BV3, TX141THBV2 } variant;
    if (n >= 40)
        variant = TX141THBV2;
    else if (n >= 37)
        variant = TX141BV2;
    else if (n >= 33)
        variant = TX141BV3;
    else
        variant = TX141B;

    int id = b[0];
    int channel = (b[1] >> 4) & 0x03;
    int test = (b[1] >> 6) & 1;
    int temp_raw = ((b[1] & 0x0f) << 8) | b[2];
    double temp_c = (temp_raw - 500) * 0.1;
    int battery_ok;
    int humidity = 0;
    bool sane = id != 0 && temp_c >= -40.0 && temp_c <= 140.0;
    if (variant == TX141THBV2) {
        battery_ok = !(b[1] >> 7);
        humidity = b[3];
        sane = sane && humidity != 0 && humidity <= 100;
    }
    else {
        battery_ok = b[1] >> 7;
    }
    if (!sane) {
        decoder_logf(decoder, 1, __func__, "data error, id: %i, humidity:%i, temp:%f", id, humidity, temp_c);
        return DECODE_FAIL_SANITY;
    }
    if (variant == TX141THBV2 && lfsr_digest8_reflect(b, 4, 0x31, 0xf4) != b[4]) {
        decoder_log(decoder, 1, __func__, "Checksum digest TX141TH failed");
        return DECODE_FAIL_MIC;
    }

    const char *test_str = test ? "Yes" : "No";
    data_record *data = nullptr;
    switch (variant) {
    case TX141B:
        data = data_make(
                "model",         "",            VT_STRING, "LaCrosse-TX141B",
                "id",            "Sensor ID",   VT_FORMAT, "%02x", VT_INT, id,
                "temperature_C", "Temperature", VT_FORMAT, "%.2f C", VT_DOUBLE, temp_c,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "test",          "Test?",       VT_STRING, test_str,
                nullptr);
        break;
    case TX141BV2:
        data = data_make(
                "model",         "",            VT_STRING, "LaCrosse-TX141Bv2",
                "id",            "Sensor ID",   VT_FORMAT, "%02x", VT_INT, id,
                "channel",       "Channel",     VT_INT,    channel,
                "temperature_C", "Temperature", VT_FORMAT, "%.2f C", VT_DOUBLE, temp_c,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "test",          "Test?",       VT_STRING, test_str,
                nullptr);
        break;
    case TX141BV3:
        data = data_make(
                "model",         "",            VT_STRING, "LaCrosse-TX141Bv3",
                "id",            "Sensor ID",   VT_FORMAT, "%02x", VT_INT, id,
                "channel",       "Channel",     VT_INT,    channel,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.2f C", VT_DOUBLE, temp_c,
                "test",          "Test?",       VT_STRING, test_str,
                nullptr);
        break;
    case TX141THBV2:
        data = data_make(
                "model",         "",            VT_STRING, "LaCrosse-TX141THBv2",
                "id",            "Sensor ID",   VT_FORMAT, "%02x", VT_INT, id,
                "channel",       "Channel",     VT_INT,    channel,
                "battery_ok",    "Battery",     VT_INT,    battery_ok,
                "temperature_C", "Temperature", VT_FORMAT, "%.2f C", VT_DOUBLE, temp_c,
                "humidity",      "Humidity",    VT_FORMAT, "%u %%", VT_INT, humidity,
                "test",          "Test?",       VT_STRING, test_str,
                "mic",           "Integrity",   VT_STRING, "CRC",
                nullptr);
        break;
    }
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *lacrosse_tx141x_output_fields[] = {
        "model",
        "id",
        "channel",
        "battery_ok",
        "temperature_C",
        "humidity",
        "wind_avg_km_h",
        "wind_dir_deg",
        "test",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder lacrosse_tx141x = {
        .name = "LaCrosse TX141-Bv2, TX141TH-Bv2, TX141-Bv3, TX141W, TX145wsdth, (TFA, ORIA) sensor",
        .modulation = OOK_PWM,
        .short_us = 208,
        .long_us = 417,
        .reset_us = 1700,
        .gap_us = 625,
        .sync_us = 833,
        .decode_cb = &lacrosse_tx141x_decode,
        .fields = lacrosse_tx141x_output_fields,
};
