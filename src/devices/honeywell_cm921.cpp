// Honeywell CM921 wireless programmable room thermostat and the devices it
// talks to (boiler relays, zone valves, controllers of the same system).
// FSK at 868.3 MHz, 38.4 kbit/s (26 us bits), NRZ.
//
// A frame is a preamble (55 5f f0 04, of which the first 30 bits are
// matched) followed by asynchronous serial characters: a 0 start bit, eight
// data bits least significant first and a 1 stop bit. The characters are
//
//     33 55 53 | Manchester coded message | 35 55 ... 55
//
// a fixed header, the message with every byte spread over two characters,
// and a trailer. The message itself:
//
//     HH [AAAAAA [AAAAAA [AAAAAA]]] CCCC LL PP...PP SS
//
// H header, whose bits give the number of 3-byte device addresses A that
// follow; C the 16-bit command code; L the payload length; P the payload; S
// a check byte that makes the sum of all bytes 0. Ten command codes are
// read into named values; others are reported by their code.
#include <cstdint>
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr uint8_t CM921_PREAMBLE[] = {0x55, 0x5f, 0xf0, 0x04};
constexpr unsigned CM921_PREAMBLE_BITS = 30;
constexpr uint8_t CM921_HEADER[] = {0x33, 0x55, 0x53};
constexpr uint8_t CM921_TRAILER_END = 0x55;
constexpr uint8_t CM921_TRAILER_START = 0x35;

// A field that lies at or past the check byte reads as this value, so that
// a short message parses as "no address, unknown command".
constexpr uint8_t CM921_MISSING = 0xfc;

struct cm921_message {
    const uint8_t *bytes;
    unsigned num_bytes;
    uint8_t header;
    unsigned address_count;
    unsigned command_code;
    unsigned payload_size;
};

uint8_t cm921_byte(const cm921_message &msg, unsigned idx)
{
    return idx + 1 < msg.num_bytes ? msg.bytes[idx] : CM921_MISSING;
}

uint8_t cm921_address_byte(const cm921_message &msg, unsigned address, unsigned idx)
{
    return cm921_byte(msg, 1 + 3 * address + idx);
}

uint8_t cm921_payload(const cm921_message &msg, unsigned idx)
{
    return cm921_byte(msg, 3 * msg.address_count + 4 + idx);
}

cm921_message cm921_parse(const uint8_t *bytes, unsigned num_bytes)
{
    cm921_message msg{};
    msg.bytes = bytes;
    msg.num_bytes = num_bytes;
    msg.header = cm921_byte(msg, 0);
    if (msg.header == 0x14)
        msg.address_count = 1;
    else if ((msg.header & 0xf7) == 0x10 || (msg.header & 0xdf) == 0x1c)
        msg.address_count = 2;
    else
        msg.address_count = (msg.header >> 2) & 0x03;
    unsigned n = 3 * msg.address_count;
    msg.command_code = cm921_byte(msg, n + 1) << 8 | cm921_byte(msg, n + 2);
    msg.payload_size = cm921_byte(msg, n + 3);
    return msg;
}

// Appends the named values of the commands this decoder knows, or the
// command code as "unknown". Returns null (with the record released) when
// memory runs out.
data_record *honeywell_cm921_interpret_message(r_decoder *decoder, const cm921_message &msg, data_record *data)
{
    auto p = [&msg](unsigned idx) { return static_cast<int>(cm921_payload(msg, idx)); };
    unsigned size = msg.payload_size;

    switch (msg.command_code) {
    case 0x0008:
        if (size != 2)
            break;
        return data_append(data,
                "domain_id", "", VT_INT,    p(0),
                "demand",    "", VT_DOUBLE, p(1) / 200.0,
                nullptr);
    case 0x0009: {
        if (size != 3)
            break;
        const char *failsafe = p(1) == 0 ? "off" : p(1) == 1 ? "20-80" : "unknown";
        return data_append(data,
                "device_number", "", VT_INT,    p(0),
                "failsafe_mode", "", VT_STRING, failsafe,
                nullptr);
    }
    case 0x1030:
        if (size != 16)
            break;
        data = data_append(data, "zone_idx", "", VT_FORMAT, "%02x", VT_INT, p(0), nullptr);
        for (unsigned i = 0; i < 5 && data; ++i) {
            int id = p(1 + 3 * i);
            int value = p(3 + 3 * i);
            const char *key;
            switch (id) {
            case 0xc8: key = "max_flow_temp"; break;
            case 0xc9: key = "pump_run_time"; break;
            case 0xca: key = "actuator_run_time"; break;
            case 0xcb: key = "min_flow_temp"; break;
            case 0xcc: continue;
            default:
                decoder_logf(decoder, 1, __func__, "Unknown parameter to 0x1030: %x02d=%04d", id, value);
                continue;
            }
            data = data_append(data, key, "", VT_INT, value, nullptr);
        }
        return data;
    case 0x1100:
        if (size != 5 && size != 8)
            break;
        data = data_append(data,
                "domain_id",        "", VT_INT,    p(0),
                "cycle_rate",       "", VT_DOUBLE, p(1) * 0.25,
                "minimum_on_time",  "", VT_DOUBLE, p(2) * 0.25,
                "minimum_off_time", "", VT_DOUBLE, p(3) * 0.25,
                nullptr);
        if (size == 8 && data)
            data = data_append(data, "proportional_band_width", "", VT_DOUBLE, (p(5) << 8 | p(6)) / 100.0, nullptr);
        return data;
    case 0x1fd4:
        return data_append(data, "ticker", "", VT_INT, p(1) << 8 | p(2), nullptr);
    case 0x2309:
        if (size != 3)
            break;
        return data_append(data,
                "zone",     "", VT_INT,    p(0),
                "setpoint", "", VT_DOUBLE, (p(1) << 8 | p(2)) / 100.0,
                nullptr);
    case 0x30c9:
        for (unsigned g = 0; g < size / 3 && data; ++g) {
            char key[32];
            snprintf(key, sizeof key, "temperature (zone %u)", static_cast<unsigned>(p(3 * g)));
            auto centi = static_cast<int16_t>(p(3 * g + 1) << 8 | p(3 * g + 2));
            data = data_append(data, key, "", VT_DOUBLE, centi / 100.0, nullptr);
        }
        return data;
    case 0x313f:
        if (size == 1)
            return data_append(data, "time_request", "", VT_INT, p(0), nullptr);
        if (size == 9) {
            char datetime[40];
            snprintf(datetime, sizeof datetime, "%02d:%02d:%02d %02d-%02d-%04d",
                    p(4) & 0x1f, p(3), p(2), p(5), p(6), p(7) << 8 | p(8));
            return data_append(data, "datetime", "", VT_STRING, datetime, nullptr);
        }
        break;
    case 0x3150:
        return data_append(data,
                "zone",        "", VT_INT, p(0),
                "heat_demand", "", VT_INT, p(1),
                nullptr);
    case 0x3b00:
        if (size != 2)
            break;
        return data_append(data,
                "domain_id", "", VT_INT,    p(0),
                "state",     "", VT_DOUBLE, p(1) / 200.0,
                nullptr);
    case 0x3ef0:
        if (size == 3)
            return data_append(data, "status", "", VT_DOUBLE, p(1) / 200.0, nullptr);
        if (size == 6)
            return data_append(data,
                    "boiler_modulation_level", "", VT_DOUBLE, p(1) / 200.0,
                    "flame_status",            "", VT_INT,    p(3),
                    nullptr);
        break;
    default:
        break;
    }
    return data_append(data, "unknown", "", VT_FORMAT, "%04x", VT_INT, static_cast<int>(msg.command_code), nullptr);
}

int honeywell_cm921_decode(r_decoder *decoder, bitbuffer *bits)
{
    if (bits->num_rows != 1 || bits->bits_per_row[0] < 60)
        return DECODE_ABORT_LENGTH;

    const uint8_t *row = bits->row_data[0];
    unsigned len = bits->bits_per_row[0];
    decoder_log_bitrow(decoder, 1, __func__, row, len, "");

    unsigned match = bitbuffer_search(bits, 0, 0, CM921_PREAMBLE, CM921_PREAMBLE_BITS);
    unsigned start = match + CM921_PREAMBLE_BITS;
    decoder_logf(decoder, 1, __func__, "preamble_start=%d start=%d len=%d",
            static_cast<int>(match), static_cast<int>(start), static_cast<int>(len) - static_cast<int>(start));
    if (start + 8 > len)
        return DECODE_ABORT_LENGTH;

    // The serial characters: a start bit, eight data bits least significant
    // first, a stop bit. Each is stored most significant bit first.
    if (bitrow_get_bit(row, start) != 0 || start + 9 >= len)
        return DECODE_FAIL_SANITY;
    bitbuffer chars;
    bitbuffer_clear(&chars);
    for (unsigned stop = start + 9; bitrow_get_bit(row, stop) == 1; stop += 10) {
        for (unsigned i = 1; i <= 8; ++i)
            bitbuffer_add_bit(&chars, bitrow_get_bit(row, stop - i));
        if (stop + 10 >= len || bitrow_get_bit(row, stop + 1) == 1)
            break;
    }

    const uint8_t *c = chars.row_data[0];
    unsigned num_chars = chars.bits_per_row[0] / 8;
    if (num_chars < 3 || c[0] != CM921_HEADER[0] || c[1] != CM921_HEADER[1] || c[2] != CM921_HEADER[2])
        return DECODE_FAIL_SANITY;
    if (c[num_chars - 1] != CM921_TRAILER_END)
        return DECODE_FAIL_SANITY;
    unsigned k = num_chars - 2;
    while (k > 0 && c[k] == CM921_TRAILER_END)
        --k;
    if (c[k] != CM921_TRAILER_START)
        return DECODE_FAIL_SANITY;
    unsigned trailer = 8 * k;

    // The message must end exactly at the trailer, whose first two bits are
    // no Manchester pair.
    bitbuffer message;
    bitbuffer_clear(&message);
    unsigned end = bitbuffer_manchester_decode(&chars, 0, 24, &message, trailer - 24);
    unsigned num_bits = message.bits_per_row[0];
    if (end != trailer + 2 || num_bits < 8)
        return DECODE_ABORT_LENGTH;

    const uint8_t *m = message.row_data[0];
    unsigned num_bytes = num_bits / 8;
    if ((add_bytes(m, num_bytes) & 0xff) != 0)
        return DECODE_FAIL_MIC;

    cm921_message msg = cm921_parse(m, num_bytes);

    // "aabbcc ddeeff 112233", empty without addresses
    char ids[3 * 7];
    ids[0] = '\0';
    unsigned pos = 0;
    for (unsigned a = 0; a < msg.address_count; ++a) {
        pos += snprintf(ids + pos, sizeof ids - pos, "%s%02x%02x%02x", a ? " " : "",
                cm921_address_byte(msg, a, 0), cm921_address_byte(msg, a, 1), cm921_address_byte(msg, a, 2));
    }

    data_record *data = data_make(
            "model", "",           VT_STRING, "Honeywell-CM921",
            "mic",   "Integrity",  VT_STRING, "CHECKSUM",
            "ids",   "Device IDs", VT_STRING, ids,
            nullptr);
    if (data)
        data = honeywell_cm921_interpret_message(decoder, msg, data);
    if (!data)
        return DECODE_FAIL_OTHER;
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *honeywell_cm921_output_fields[] = {
        "model",
        "ids",
        "unknown",
        "time_request",
        "flame_status",
        "zone",
        "setpoint",
        "cycle_rate",
        "minimum_on_time",
        "minimum_off_time",
        "proportional_band_width",
        "device_number",
        "failsafe_mode",
        "ticker",
        "heat_demand",
        "boiler_modulation_level",
        "datetime",
        "domain_id",
        "state",
        "demand",
        "status",
        "zone_idx",
        "max_flow_temp",
        "pump_run_time",
        "actuator_run_time",
        "min_flow_temp",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder honeywell_cm921 = {
        .name = "Honeywell CM921 Wireless Programmable Room Thermostat",
        .modulation = FSK_PCM,
        .short_us = 26,
        .long_us = 26,
        .reset_us = 2000,
        .tolerance_us = 5,
        .decode_cb = &honeywell_cm921_decode,
        .fields = honeywell_cm921_output_fields,
};
