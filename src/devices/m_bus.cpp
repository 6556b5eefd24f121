// Wireless M-Bus (the radio link of EN 13757-4 with the application layer
// of EN 13757-3): utility meters sending telegrams of up to 255 bytes.
//
// The radio modes differ in how the bits travel; all carry the same frames:
//
//     mode C   100 kchip/s NRZ: sync 54 3d, then 54 cd (format A) or
//              54 3d (format B), then the frame's bytes
//     mode T   100 kchip/s (32.768 kchip/s towards the meter): sync 54 3d,
//              then every byte as two 6-bit words of the 3-out-of-6 code,
//              high nibble first; format A
//     mode S   32.768 kchip/s, Manchester: sync 54 76 96, then the frame;
//              format A
//     mode R   4.8 kbit/s, Manchester: sync 55 54 76 96; format A
//     mode F   2.4 kbit/s NRZ: sync 55 f6, then 8d (format A) or 72 (B)
//
// Format A frame, the CRCs (CRC-16 of polynomial 0x3d65, init 0, inverted,
// high byte first) after the first 10 bytes and after every further 16:
//
//     LL CC MM MM II II II II VV TT KK KK | 16 data bytes KK KK | ...
//
// L the length of the frame without L and the CRCs, C the control field,
// M the manufacturer (three letters of 5 bits each, low byte first), I the
// identification number (8 BCD digits, low byte first), V the version, T
// the device type. Format B has one CRC over the first 126 bytes (or over
// the whole frame when it is shorter) and one over the rest, and its L
// counts the CRC bytes. The manufacturer code 0x3ff marks a KNX RF frame,
// whose first 10 bytes hold a serial number instead.
//
// The data begin with the control information CI. CI 7a is the short
// application header (access number, status, configuration word), after
// which the data records follow: a DIF (data field coding, function,
// storage), DIFEs while bit 7 is set, a VIF (quantity, unit and decimal
// exponent), VIFEs while bit 7 is set, then the value. A configuration
// word with an encryption mode marks an encrypted payload, which is
// reported as such and not parsed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

constexpr unsigned MBUS_MAX_BYTES = 516;

// The raw telegram after line decoding.
struct mbus_frame {
    uint32_t length; // available bytes
    uint8_t data[MBUS_MAX_BYTES];
};

// The telegram without its CRC bytes; byte 0 is the L-field. `length` is
// the data length reported: two less than the bytes held.
struct mbus_block {
    uint32_t length;
    uint8_t data[MBUS_MAX_BYTES];
};

struct mbus_header {
    uint8_t L;
    uint8_t C;
    char manufacturer[4];
    uint32_t ident;
    uint8_t version;
    uint8_t device_type;
    uint8_t CI;
    uint8_t AC;
    uint8_t ST;
    uint16_t CW;
    uint8_t record_start; // index in the block of the first data record, 0: none
    bool is_knx;
    uint8_t knx_serial[6];
    uint8_t knx_ctrl;
    uint16_t src;
    uint16_t dst;
    uint8_t l_npci;
    uint8_t tpci;
    uint8_t apci;
    bool format_b; // L counts the CRC bytes
};

// ---- Radio link ----------------------------------------------------------

// The 3-out-of-6 code of mode T: each nibble travels as a 6-bit word with
// exactly three bits set, chosen so that no word is 000111, 111000, 010101
// or 101010 and runs of equal chips stay short across word boundaries.
constexpr uint8_t MBUS_3OF6_CODE[16] = {
        0x16, 0x0D, 0x0E, 0x0B, 0x1C, 0x19, 0x1A, 0x13,
        0x2C, 0x25, 0x26, 0x23, 0x34, 0x31, 0x32, 0x29,
};

// The nibble of a 6-bit word, -1 for a word that is no code word.
int m_bus_decode_3of6(unsigned word)
{
    for (int nibble = 0; nibble < 16; ++nibble) {
        if (MBUS_3OF6_CODE[nibble] == word)
            return nibble;
    }
    return -1;
}

bool m_bus_crc_valid(r_decoder *decoder, const uint8_t *bytes, unsigned num_bytes, const uint8_t *crc_bytes)
{
    uint16_t crc_calc = static_cast<uint16_t>(~crc16(bytes, num_bytes, 0x3D65, 0));
    uint16_t crc_read = static_cast<uint16_t>((crc_bytes[0] << 8) | crc_bytes[1]);
    if (crc_calc != crc_read) {
        decoder_logf(decoder, 1, __func__, "M-Bus: CRC error: Calculated 0x%0X, Read: 0x%0X", crc_calc, crc_read);
        return false;
    }
    return true;
}

// ---- Link layer ----------------------------------------------------------

// The identification number: 8 BCD digits, the most significant in the
// last byte.
uint32_t m_bus_ident(const uint8_t *d)
{
    uint32_t ident = 0;
    for (int i = 3; i >= 0; --i)
        ident = ident * 100 + (d[i] >> 4) * 10 + (d[i] & 0x0F);
    return ident;
}

// The first 10 bytes, the same in both frame formats (but for the KNX test).
void m_bus_link_header(const uint8_t *d, mbus_header *h, bool knx_possible)
{
    h->L = d[0];
    h->C = d[1];
    unsigned m = d[2] | (d[3] << 8);
    if (knx_possible && m == 0x3FF) {
        h->is_knx = true;
        memcpy(h->knx_serial, &d[4], 6);
        return;
    }
    h->manufacturer[0] = static_cast<char>(0x40 + ((m >> 10) & 0x1F));
    h->manufacturer[1] = static_cast<char>(0x40 + ((m >> 5) & 0x1F));
    h->manufacturer[2] = static_cast<char>(0x40 + (m & 0x1F));
    h->manufacturer[3] = '\0';
    h->ident = m_bus_ident(&d[4]);
    h->version = d[8];
    h->device_type = d[9];
}

// Checks a format A frame block by block and copies its data into `block`.
bool m_bus_decode_format_a(r_decoder *decoder, const mbus_frame *frame, mbus_block *block, mbus_header *h)
{
    const uint8_t *d = frame->data;
    m_bus_link_header(d, h, true);
    unsigned L = h->L;

    // the first block and its CRC
    if (frame->length < 12) {
        decoder_logf(decoder, 1, __func__, "M-Bus: Package (%u) too short for packet Length: %u", frame->length, L);
        return false;
    }
    if (!m_bus_crc_valid(decoder, d, 10, &d[10]))
        return false;

    unsigned blocks = (L + 6) / 16;
    int needed = static_cast<int>(L) - 9 + 2 * static_cast<int>(blocks);
    if (L <= 8 || frame->length - 12 < static_cast<unsigned>(needed)) {
        decoder_logf(decoder, 1, __func__, "M-Bus: Package (%u) too short for packet Length: %u", frame->length, L);
        decoder_logf(decoder, 1, __func__, "M-Bus: %d > %u", needed, frame->length - 12);
        return false;
    }

    memcpy(block->data, d, 10);
    for (unsigned i = 0; i < blocks; ++i) {
        unsigned size = L - 9 - 16 * i;
        if (size > 16)
            size = 16;
        const uint8_t *src = &d[12 + 18 * i];
        if (!m_bus_crc_valid(decoder, src, size, src + size))
            return false;
        memcpy(&block->data[10 + 16 * i], src, size);
    }
    // reported as a frame without CRCs, as for format B
    block->length = L - 1;

    // the header after the link layer, read from the checked data so that
    // a short frame yields zeros rather than CRC bytes
    const uint8_t *e = &block->data[10];
    if (h->is_knx) {
        h->knx_ctrl = e[0];
        h->src = static_cast<uint16_t>((e[1] << 8) | e[2]);
        h->dst = static_cast<uint16_t>((e[3] << 8) | e[4]);
        h->l_npci = e[5];
        h->tpci = e[6];
        h->apci = e[7];
    } else {
        h->CI = e[0];
        if (h->CI == 0x7A) {
            h->AC = e[1];
            h->ST = e[2];
            h->CW = static_cast<uint16_t>(e[3] | (e[4] << 8));
            h->record_start = 15;
        }
    }
    return true;
}

// Checks a format B frame and copies its data into `block`; returns 1 or
// a result code.
int m_bus_decode_format_b(r_decoder *decoder, const mbus_frame *frame, mbus_block *block, mbus_header *h)
{
    const uint8_t *d = frame->data;
    m_bus_link_header(d, h, false);
    h->format_b = true;
    unsigned L = h->L;
    if (L < 12 || frame->length <= L) {
        decoder_logf(decoder, 1, __func__, "M-Bus: Package too short for Length: %u", L);
        return DECODE_FAIL_SANITY;
    }
    block->length = L - 3;
    if (L < 127) {
        if (!m_bus_crc_valid(decoder, d, L - 1, &d[L - 1]))
            return DECODE_FAIL_SANITY;
        memcpy(block->data, d, L - 1);
        return 1;
    }
    if (!m_bus_crc_valid(decoder, d, 126, &d[126]))
        return DECODE_FAIL_SANITY;
    memcpy(block->data, d, 126);
    if (L > 129) {
        if (!m_bus_crc_valid(decoder, &d[128], L - 129, &d[L - 1]))
            return DECODE_FAIL_SANITY;
        memcpy(&block->data[126], &d[128], L - 129);
        block->length -= 2;
    }
    return 1;
}

// ---- Application layer ---------------------------------------------------

struct mbus_quantity {
    const char *key;
    const char *label;
    const char *unit;
};

enum mbus_kind {
    MBUS_ENERGY_WH,
    MBUS_ENERGY_J,
    MBUS_VOLUME,
    MBUS_MASS,
    MBUS_POWER_W,
    MBUS_POWER_JH,
    MBUS_VOLUME_FLOW_H,
    MBUS_VOLUME_FLOW_MIN,
    MBUS_VOLUME_FLOW_S,
    MBUS_MASS_FLOW,
    MBUS_TEMPERATURE_FLOW,
    MBUS_TEMPERATURE_RETURN,
    MBUS_TEMPERATURE_DIFF,
    MBUS_TEMPERATURE_EXT,
    MBUS_PRESSURE,
    MBUS_TIMEDATE,
    MBUS_DATE,
    MBUS_HCA,
    MBUS_ONTIME_S,
    MBUS_OPERTIME_S = MBUS_ONTIME_S + 4,
};

constexpr mbus_quantity mbus_quantities[] = {
        {"energy_wh", "Energy", "Wh"},
        {"energy_j", "Energy", "J"},
        {"volume", "Volume", "m3"},
        {"mass", "Mass", "kg"},
        {"power_w", "Power", "W"},
        {"power_jh", "Power", "J/h"},
        {"volume_flow_h", "Volume flow", "m3/h"},
        {"volume_flow_min", "Volume flow", "m3/min"},
        {"volume_flow_s", "Volume flow", "l/s"},
        {"mass_flow", "Mass flow", "kg/h"},
        {"temperature_flow", "Flow temperature", "C"},
        {"temperature_return", "Return temperature", "C"},
        {"temperature_diff", "Temperature diff", "K"},
        {"temperature_ext", "Temperature extern", "C"},
        {"pressure", "Pressure", "bar"},
        {"timedate", "TimeDate", ""},
        {"date", "Date", ""},
        {"hca", "HCA", ""},
        {"ontime_s", "OnTime", "s"},
        {"ontime_m", "OnTime", "min"},
        {"ontime_h", "OnTime", "hours"},
        {"ontime_d", "OnTime", "days"},
        {"opertime_s", "OperTime", "s"},
        {"opertime_m", "OperTime", "min"},
        {"opertime_h", "OperTime", "hours"},
        {"opertime_d", "OperTime", "days"},
};

// By the function field of the DIF: instantaneous, maximum, minimum, error.
constexpr const char *mbus_function_keys[] = {"inst", "max", "min", "err"};
constexpr const char *mbus_function_labels[] = {"", "Max", "Min", "Err"};

// Relative humidity, by 4 x function + (storage & 3).
constexpr const char *mbus_humidity_keys[] = {
        "humidity", "average_humidity_1h", "average_humidity_24h", "error_04",
        "maximum_humidity_1h", "maximum_humidity_24h", "error_13", "error_14",
        "minimum_humidity_1h", "minimum_humidity_24h", "error_23", "error_24",
        "error_31", "error_32", "error_33", "error_34",
};
constexpr const char *mbus_humidity_labels[] = {
        "Humidity", "Average Humidity 1h", "Average Humidity 24h", "Error [0][4]",
        "Maximum Humidity 1h", "Maximum Humidity 24h", "Error [1][3]", "Error [1][4]",
        "Minimum Humidity 1h", "Minimum Humidity 24h", "Error [2][3]", "Error [2][4]",
        "Error 31", "Error 32", "Error 33", "Error 34",
};

constexpr const char *mbus_temperature_ext_texts[] = {"1h", "24h", "err[2]", "err[3]"};

// Appends one named text: "inst_energy_wh_0" with the label " Energy[0]",
// or, with an extra key part, "inst_volume_m1_0" and " Volume of month -1".
data_record *m_bus_append_str(data_record *data, unsigned kind, unsigned function, unsigned storage,
        const char *extra, const char *text, const char *value_text)
{
    const mbus_quantity &q = mbus_quantities[kind];
    char key[100];
    char label[100];
    if (extra[0])
        snprintf(key, sizeof(key), "%s_%s_%s_%u", mbus_function_keys[function], q.key, extra, storage);
    else
        snprintf(key, sizeof(key), "%s_%s_%u", mbus_function_keys[function], q.key, storage);
    if (text[0])
        snprintf(label, sizeof(label), "%s %s %s", mbus_function_labels[function], q.label, text);
    else
        snprintf(label, sizeof(label), "%s %s[%u]", mbus_function_labels[function], q.label, storage);
    return data_append(data, key, label, VT_STRING, value_text, nullptr);
}

// Appends a value scaled by its decimal exponent, with an SI prefix:
// "12.345 kWh".
data_record *m_bus_append_val(data_record *data, unsigned kind, unsigned function, unsigned storage,
        const char *extra, const char *text, int64_t value, int exponent)
{
    // 10^-7 to 10^7 as a factor on the prefixed unit
    static constexpr struct {
        double factor;
        const char *prefix;
    } scales[15] = {
            {0.1, "u"}, {0.001, "m"}, {0.01, "m"}, {0.1, "m"}, {0.001, ""}, {0.01, ""}, {0.1, ""}, {1.0, ""},
            {0.01, "k"}, {0.1, "k"}, {1.0, "k"}, {0.01, "M"}, {0.1, "M"}, {1.0, "M"}, {0.01, "G"},
    };
    if (exponent < -7 || exponent > 7)
        return data;
    auto const &s = scales[exponent + 7];
    char value_text[100];
    snprintf(value_text, sizeof(value_text), "%.03f %s%s", static_cast<double>(value) * s.factor, s.prefix,
            mbus_quantities[kind].unit);
    return m_bus_append_str(data, kind, function, storage, extra, text, value_text);
}

// The date (2 bytes), date and time (4 bytes) or date and time with
// seconds (6 bytes) of a time point value, low byte first.
void m_bus_tm_decode(const uint8_t *b, unsigned n, char *out, size_t size)
{
    switch (n) {
    case 2:
        if ((b[1] & 0x0F) < 13)
            snprintf(out, size, "%02d-%02d-%02d", ((b[1] >> 1) & 0x78) | (b[0] >> 5), b[1] & 0x0F, b[0] & 0x1F);
        else
            snprintf(out, size, "invalid");
        break;
    case 4:
        if (!(b[0] & 0x80))
            snprintf(out, size, "%02d-%02d-%02dT%02d:%02d:00", ((b[3] >> 1) & 0x78) | (b[2] >> 5), b[3] & 0x0F,
                    b[2] & 0x1F, b[1] & 0x1F, b[0] & 0x3F);
        else
            snprintf(out, size, "invalid");
        break;
    case 6:
        if (!(b[1] & 0x80))
            snprintf(out, size, "%02d-%02d-%02dT%02d:%02d:%02d", ((b[4] >> 1) & 0x78) | (b[3] >> 5), b[4] & 0x0F,
                    b[3] & 0x1F, b[2] & 0x1F, b[1] & 0x3F, b[0] & 0x3F);
        else
            snprintf(out, size, "invalid");
        break;
    default:
        snprintf(out, size, "unknown");
        break;
    }
}

// Value bytes of each data field code; -1 where the walk cannot go on
// (real numbers, selections, variable lengths, special functions).
constexpr int mbus_value_bytes[16] = {0, 1, 2, 3, 4, -1, 6, 8, -1, 1, 2, 3, 4, -1, 6, -1};

bool m_bus_is_bcd(unsigned code)
{
    return code >= 9 && code != 13 && code != 15;
}

// The value of one record: little-endian signed integers, or BCD digits
// with the most significant ones in the last byte.
int64_t m_bus_value(const uint8_t *b, unsigned n, bool bcd)
{
    if (n == 0)
        return 0;
    uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) {
        if (bcd)
            v = v * 100 + (b[i] >> 4) * 10 + (b[i] & 0x0F);
        else
            v = (v << 8) | b[i];
    }
    if (bcd || n == 8)
        return static_cast<int64_t>(v);
    uint64_t sign = uint64_t{1} << (8 * n - 1);
    return static_cast<int64_t>((v ^ sign) - sign);
}

// Appends the entries of one data record, by its VIF.
data_record *m_bus_record_entries(data_record *data, unsigned vif, unsigned vife, unsigned function, unsigned storage,
        bool unit_bit, const uint8_t *value_bytes, unsigned value_len, int64_t value)
{
    if (vif == 0xFB) {
        if (vife != 0x1A && vife != 0x1B)
            return data;
        unsigned idx = 4 * function + (storage & 3);
        double humidity = static_cast<double>(value) * (vife == 0x1A ? 0.1 : 1.0);
        return data_append(data, mbus_humidity_keys[idx], mbus_humidity_labels[idx],
                VT_FORMAT, "%.1f %%", VT_DOUBLE, humidity, nullptr);
    }
    if (vif == 0xFD) {
        if (vife == 0x1B) {
            int first = value_len > 0 ? value_bytes[0] : 0;
            return data_append(data, "switch", "Switch",
                    VT_FORMAT, "%s", VT_STRING, (first & 0x44) == 0x44 ? "open" : "closed", nullptr);
        }
        if (vife == 0x3A) {
            uint32_t count = 0;
            for (unsigned i = value_len < 4 ? value_len : 4; i-- > 0;)
                count = (count << 8) | value_bytes[i];
            return data_append(data, unit_bit ? "counter_1" : "counter_0", unit_bit ? "Counter 1" : "Counter 0",
                    VT_FORMAT, "%d", VT_INT, static_cast<int>(count), nullptr);
        }
        return data;
    }

    unsigned v = vif & 0x7F;
    int n = v & 7;
    int nn = v & 3;
    if (v <= 0x07)
        return m_bus_append_val(data, MBUS_ENERGY_WH, function, storage, "", "", value, n - 3);
    if (v <= 0x0F)
        return m_bus_append_val(data, MBUS_ENERGY_J, function, storage, "", "", value, n);
    if (v <= 0x17) {
        if (storage == 0)
            return m_bus_append_val(data, MBUS_VOLUME, function, storage, "", "", value, n - 6);
        if (storage >= 8 && storage <= 19) {
            // the volumes at the ends of the past twelve months
            char extra[8];
            char text[20];
            snprintf(extra, sizeof(extra), "m%u", storage - 7);
            snprintf(text, sizeof(text), "of month -%u", storage - 7);
            return m_bus_append_val(data, MBUS_VOLUME, function, storage - 8, extra, text, value, n - 6);
        }
        return data;
    }
    if (v <= 0x1F)
        return m_bus_append_val(data, MBUS_MASS, function, storage, "", "", value, n - 3);
    if (v <= 0x23)
        return m_bus_append_val(data, MBUS_ONTIME_S + nn, function, storage, "", "", value, 0);
    if (v <= 0x27)
        return m_bus_append_val(data, MBUS_OPERTIME_S + nn, function, storage, "", "", value, 0);
    if (v <= 0x2F)
        return m_bus_append_val(data, MBUS_POWER_W, function, storage, "", "", value, n - 3);
    if (v <= 0x37)
        return m_bus_append_val(data, MBUS_POWER_JH, function, storage, "", "", value, n);
    if (v <= 0x3F)
        return m_bus_append_val(data, MBUS_VOLUME_FLOW_H, function, storage, "", "", value, n - 6);
    if (v <= 0x47)
        return m_bus_append_val(data, MBUS_VOLUME_FLOW_MIN, function, storage, "", "", value, n - 7);
    if (v <= 0x4F)
        // 10^(n-9) m3/s is 10^(n-6) l/s
        return m_bus_append_val(data, MBUS_VOLUME_FLOW_S, function, storage, "", "", value, n - 6);
    if (v <= 0x57)
        return m_bus_append_val(data, MBUS_MASS_FLOW, function, storage, "", "", value, n - 3);
    if (v <= 0x5B)
        return m_bus_append_val(data, MBUS_TEMPERATURE_FLOW, function, storage, "", "", value, nn - 3);
    if (v <= 0x5F)
        return m_bus_append_val(data, MBUS_TEMPERATURE_RETURN, function, storage, "", "", value, nn - 3);
    if (v <= 0x63)
        return m_bus_append_val(data, MBUS_TEMPERATURE_DIFF, function, storage, "", "", value, nn - 3);
    if (v <= 0x67)
        return m_bus_append_val(data, MBUS_TEMPERATURE_EXT, function, storage, "",
                mbus_temperature_ext_texts[storage & 3], value, nn - 3);
    if (v <= 0x6B)
        return m_bus_append_val(data, MBUS_PRESSURE, function, storage, "", "", value, nn - 3);
    if (v == 0x6C || v == 0x6D) {
        char text[32];
        m_bus_tm_decode(value_bytes, value_len, text, sizeof(text));
        return m_bus_append_str(data, v == 0x6C ? MBUS_DATE : MBUS_TIMEDATE, function, storage, "", "", text);
    }
    if (v == 0x6E)
        return m_bus_append_val(data, MBUS_HCA, function, storage, "", "", value, 0);
    if (v >= 0x70 && v <= 0x7A)
        return data;
    return data_append(data, "unknown", "Unknown", VT_STRING, "none", nullptr);
}

// Walks the data records from the header's record start to its L-field
// and appends an entry for each. A record that would run past the data
// held ends the walk, as do the codes that leave the next record's start
// unknown. Returns the record, or null after a failed allocation.
data_record *m_bus_walk_records(data_record *data, const mbus_block *block, const mbus_header *h)
{
    const uint8_t *b = block->data;
    unsigned const held = block->length + 2; // bytes of the block that hold data
    unsigned o = h->record_start;
    // up to two fill bytes before the first record
    for (int fill = 0; fill < 2 && o < held && b[o] == 0x2F; ++fill)
        ++o;

    while (o < h->L && o < held) {
        unsigned dif = b[o++];
        unsigned function = (dif >> 4) & 3;
        unsigned code = dif & 0x0F;
        unsigned storage = (dif >> 6) & 1;
        bool unit_bit = false;
        if (dif & 0x80) {
            for (unsigned count = 1;; ++count) {
                if (o >= held)
                    return data;
                unsigned dife = b[o++];
                if (count == 1) {
                    storage += (dife & 0x0F) << 1;
                    unit_bit = (dife >> 6) & 1;
                }
                if (!(dife & 0x80))
                    break;
                if (count == 9)
                    return data;
            }
        }

        if (o >= held)
            return data;
        unsigned vif = b[o++];
        unsigned vife = 0;
        if (vif & 0x80) {
            for (unsigned count = 1;; ++count) {
                if (o >= held)
                    return data;
                unsigned e = b[o++];
                if (count == 1)
                    vife = e & 0x7F;
                if (!(e & 0x80))
                    break;
                if (count == 9)
                    return data;
            }
        }

        int bytes = mbus_value_bytes[code];
        unsigned value_len = bytes > 0 ? static_cast<unsigned>(bytes) : 0;
        if (o + value_len > held)
            return data;
        int64_t value = m_bus_value(&b[o], value_len, m_bus_is_bcd(code));
        data = m_bus_record_entries(data, vif, vife, function, storage, unit_bit, &b[o], value_len, value);
        if (!data || bytes < 0)
            return data;
        o += value_len;
    }
    return data;
}

// Device type names, by the device type byte.
constexpr const char *mbus_device_types[] = {
        "Other", "Oil", "Electricity", "Gas", "Heat", "Steam", "Warm Water", "Water",
        "Heat Cost Allocator", "Compressed Air", "Cooling load meter", "Cooling load meter", "Heat",
        "Heat/Cooling load meter", "Bus/System component", "Unknown",
        "", "", "", "", "",
        "Hot Water", "Cold Water", "Hot/Cold Water meter", "Pressure", "A/D Converter", "Smoke detector",
        "Room sensor", "Gas detector",
        "", "", "",
        "Breaker (electricity)", "Valve (gas or water)",
        "", "", "",
        "Customer unit (display device)",
        "", "",
        "Waste water meter", "Garbage", "Carbon dioxide",
        "", "", "", "", "", "",
        "Communication controller", "Unidirectional repeater", "Bidirectional repeater",
        "", "",
        "Radio converter (system side)", "Radio converter (meter side)",
};
static_assert(sizeof(mbus_device_types) / sizeof(mbus_device_types[0]) == 56);

void m_bus_output_data(r_decoder *decoder, const mbus_block *block, const mbus_header *h, const char *mode)
{
    // the frame without CRCs; format B's L-field still counts its CRC bytes
    char data_text[2 * MBUS_MAX_BYTES + 1];
    unsigned first = h->format_b ? static_cast<uint8_t>(block->data[0] - 2) : block->data[0];
    snprintf(data_text, 3, "%02x", first);
    for (unsigned i = 1; i <= block->length + 1 && i < MBUS_MAX_BYTES; ++i)
        snprintf(&data_text[2 * i], 3, "%02x", block->data[i]);
    int data_length = static_cast<int>(block->length);

    data_record *data;
    if (h->is_knx) {
        char serial[13];
        for (unsigned i = 0; i < 6; ++i)
            snprintf(&serial[2 * i], 3, "%02x", h->knx_serial[i]);
        data = data_make(
                "model",       "",            VT_STRING, "KNX-RF",
                "sn",          "SN",          VT_STRING, serial,
                "knx_ctrl",    "KNX-Ctrl",    VT_FORMAT, "0x%02X", VT_INT, h->knx_ctrl,
                "src",         "Src",         VT_FORMAT, "0x%04X", VT_INT, h->src,
                "dst",         "Dst",         VT_FORMAT, "0x%04X", VT_INT, h->dst,
                "l_npci",      "L/NPCI",      VT_FORMAT, "0x%02X", VT_INT, h->l_npci,
                "tpci",        "TPCI",        VT_FORMAT, "0x%02X", VT_INT, h->tpci,
                "apci",        "APCI",        VT_FORMAT, "0x%02X", VT_INT, h->apci,
                "data_length", "Data Length", VT_INT,    data_length,
                "data",        "Data",        VT_STRING, data_text,
                "mic",         "Integrity",   VT_STRING, "CRC",
                nullptr);
        decoder_output_data(decoder, data);
        return;
    }

    data = data_make(
            "model",       "",                   VT_STRING, "Wireless-MBus",
            "mode",        "Mode",               VT_STRING, mode,
            "M",           "Manufacturer",       VT_STRING, h->manufacturer,
            "id",          "ID",                 VT_INT,    static_cast<int>(h->ident),
            "version",     "Version",            VT_INT,    h->version,
            "type",        "Device Type",        VT_FORMAT, "0x%02X", VT_INT, h->device_type,
            "type_string", "Device Type String", VT_STRING, h->device_type < std::size(mbus_device_types) ? mbus_device_types[h->device_type] : "",
            "C",           "Control",            VT_FORMAT, "0x%02X", VT_INT, h->C,
            "data_length", "Data Length",        VT_INT,    data_length,
            "data",        "Data",               VT_STRING, data_text,
            "mic",         "Integrity",          VT_STRING, "CRC",
            nullptr);
    if (data && h->CI != 0) {
        data = data_append(data,
                "CI", "Control Info",       VT_FORMAT, "0x%02X", VT_INT, h->CI,
                "AC", "Access number",      VT_FORMAT, "0x%02X", VT_INT, h->AC,
                "ST", "Device Type",        VT_FORMAT, "0x%02X", VT_INT, h->ST,
                "CW", "Configuration Word", VT_FORMAT, "0x%04X", VT_INT, h->CW,
                nullptr);
    }
    if (data && (h->CW & 0x0500)) {
        // the encryption modes (5 and 7 among them) set these mode bits: the
        // records are ciphertext
        data = data_append(data, "payload_encrypted", "Payload Encrypted", VT_FORMAT, "1", VT_INT, 1, nullptr);
    } else if (data && h->record_start != 0) {
        data = m_bus_walk_records(data, block, h);
    }
    if (data)
        decoder_output_data(decoder, data);
}

// ---- Radio modes ---------------------------------------------------------

constexpr uint8_t MBUS_C_T_SYNC[] = {0x54, 0x3D};
constexpr uint8_t MBUS_S_SYNC[] = {0x54, 0x76, 0x96};
constexpr uint8_t MBUS_T_DOWNLINK_SYNC[] = {0xAA, 0xAB, 0x32};
constexpr uint8_t MBUS_R_SYNC[] = {0x55, 0x54, 0x76, 0x96};
constexpr uint8_t MBUS_F_SYNC[] = {0x55, 0xF6};

uint8_t byte_at(const bitbuffer *bits, unsigned pos)
{
    uint8_t b;
    bitbuffer_extract_bytes(bits, 0, pos, &b, 8);
    return b;
}

int m_bus_mode_c_t_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 136 || len > 3136)
        return DECODE_ABORT_LENGTH;
    unsigned pos = bitbuffer_search(bits, 0, 0, MBUS_C_T_SYNC, 16);
    if (len <= pos + 104)
        return DECODE_ABORT_EARLY;
    decoder_logf_bitbuffer(decoder, 1, __func__, bits, "PREAMBLE_T: found at: %u", pos);

    mbus_frame frame{};
    mbus_block block{};
    mbus_header header{};

    if (byte_at(bits, pos + 16) != 0x54) {
        decoder_log(decoder, 1, __func__, "M-Bus: Mode T");
        decoder_log(decoder, 1, __func__, "Experimental - Not tested");
        unsigned n = (len - (pos + 16)) / 12;
        decoder_logf(decoder, 1, __func__, "MBus telegram length: %u", n);
        for (unsigned i = 0; i < n; ++i) {
            uint8_t word[2];
            bitbuffer_extract_bytes(bits, 0, pos + 16 + 12 * i, word, 12);
            unsigned w = (word[0] << 4) | (word[1] >> 4);
            int high = m_bus_decode_3of6(w >> 6);
            int low = m_bus_decode_3of6(w & 0x3F);
            if (high < 0 || low < 0) {
                decoder_log(decoder, 1, __func__, "M-Bus: Decoding error");
                return DECODE_FAIL_SANITY;
            }
            frame.data[i] = static_cast<uint8_t>((high << 4) | low);
        }
        frame.length = n;
        if (!m_bus_decode_format_a(decoder, &frame, &block, &header)) {
            decoder_log_bitrow(decoder, 1, __func__, frame.data, n, "MBus telegram unknown format");
            return DECODE_FAIL_SANITY;
        }
        m_bus_output_data(decoder, &block, &header, "T");
        return 1;
    }

    unsigned format = byte_at(bits, pos + 24);
    unsigned start = pos + 32;
    frame.length = (len - start) / 8;
    bitbuffer_extract_bytes(bits, 0, start, frame.data, frame.length * 8);
    if (format == 0xCD) {
        decoder_log(decoder, 1, __func__, "M-Bus: Mode C, Format A");
        if (!m_bus_decode_format_a(decoder, &frame, &block, &header))
            return DECODE_FAIL_SANITY;
    } else if (format == 0x3D) {
        decoder_log(decoder, 1, __func__, "M-Bus: Mode C, Format B");
        int ret = m_bus_decode_format_b(decoder, &frame, &block, &header);
        if (ret != 1)
            return ret;
    } else {
        decoder_logf_bitbuffer(decoder, 1, __func__, bits, "M-Bus: Mode C, Unknown format: 0x%X", format);
        return 0;
    }
    m_bus_output_data(decoder, &block, &header, "C");
    return 1;
}

int m_bus_mode_s_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 136 || len > 2112)
        return DECODE_ABORT_LENGTH;
    // the mode T downlink shares the chip rate; its own decoder reads it
    if (bitbuffer_search(bits, 0, 0, MBUS_T_DOWNLINK_SYNC, 24) + 24 < len) {
        bitbuffer_invert(bits);
        decoder_log_bitbuffer(decoder, 1, __func__, bits, "M-Bus: Mode T Downlink");
        return DECODE_ABORT_EARLY;
    }
    unsigned start = bitbuffer_search(bits, 0, 0, MBUS_S_SYNC, 24) + 24;
    if (start >= len)
        return DECODE_ABORT_EARLY;

    bitbuffer decoded;
    bitbuffer_clear(&decoded);
    bitbuffer_manchester_decode(bits, 0, start, &decoded, 800);

    mbus_frame frame{};
    mbus_block block{};
    mbus_header header{};
    frame.length = decoded.bits_per_row[0] / 8;
    memcpy(frame.data, decoded.row_data[0], frame.length);
    if (!m_bus_decode_format_a(decoder, &frame, &block, &header))
        return 0;
    m_bus_output_data(decoder, &block, &header, "S");
    return 1;
}

int m_bus_mode_r_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 136 || len > 2112)
        return 0;
    unsigned pos = bitbuffer_search(bits, 0, 0, MBUS_R_SYNC, 32);
    if (pos >= len || len - pos <= 104)
        return 0;
    decoder_log(decoder, 1, __func__, "M-Bus: Mode R, Format A");
    decoder_log(decoder, 1, __func__, "Experimental - Not tested");

    mbus_frame frame{};
    mbus_block block{};
    mbus_header header{};
    unsigned start = pos + 32;
    frame.length = (len - start) / 8;
    bitbuffer_extract_bytes(bits, 0, start, frame.data, frame.length * 8);
    if (!m_bus_decode_format_a(decoder, &frame, &block, &header))
        return 0;
    m_bus_output_data(decoder, &block, &header, "R");
    return 1;
}

int m_bus_mode_f_callback(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len < 136 || len > 2112)
        return 0;
    unsigned pos = bitbuffer_search(bits, 0, 0, MBUS_F_SYNC, 16);
    if (pos >= len || len - pos <= 104)
        return 0;
    unsigned format = byte_at(bits, pos + 16);
    if (format == 0x8D || format == 0x72) {
        decoder_log(decoder, 1, __func__, format == 0x8D ? "M-Bus: Mode F, Format A" : "M-Bus: Mode F, Format B");
        decoder_log(decoder, 1, __func__, "Not implemented");
        return 0;
    }
    decoder_logf_bitbuffer(decoder, 1, __func__, bits, "M-Bus: Mode F, Unknown format: 0x%X", format);
    return 0;
}

// The header keys of every telegram, then the readings that a few common
// kinds of data record give; the record walk names other readings after
// the records themselves.
constexpr const char *m_bus_output_fields[] = {
        "model",
        "mode",
        "id",
        "version",
        "type",
        "type_string",
        "CI",
        "AC",
        "ST",
        "CW",
        "sn",
        "knx_ctrl",
        "src",
        "dst",
        "l_npci",
        "tpci",
        "apci",
        "crc",
        "M",
        "C",
        "data_length",
        "data",
        "mic",
        "temperature_C",
        "average_temperature_1h_C",
        "average_temperature_24h_C",
        "humidity",
        "average_humidity_1h",
        "average_humidity_24h",
        "minimum_temperature_1h_C",
        "maximum_temperature_1h_C",
        "minimum_temperature_24h_C",
        "maximum_temperature_24h_C",
        "minimum_humidity_1h",
        "maximum_humidity_1h",
        "minimum_humidity_24h",
        "maximum_humidity_24h",
        "switch",
        "counter_0",
        "counter_1",
        nullptr,
};

} // namespace

extern const r_decoder m_bus_mode_c_t = {
        .name = "Wireless M-Bus, Mode C&T, 100kbps (-f 868.95M -s 1200k)",
        .modulation = FSK_PCM,
        .short_us = 10,
        .long_us = 10,
        .reset_us = 500,
        .decode_cb = &m_bus_mode_c_t_callback,
        .fields = m_bus_output_fields,
};

// 30.517578125 us is one chip at 32768 chips per second.
extern const r_decoder m_bus_mode_s = {
        .name = "Wireless M-Bus, Mode S, 32.768kbps (-f 868.3M -s 1000k)",
        .modulation = FSK_PCM,
        .short_us = 30.517578125f,
        .long_us = 30.517578125f,
        .reset_us = 274.658203125f,
        .decode_cb = &m_bus_mode_s_callback,
        .fields = m_bus_output_fields,
};

extern const r_decoder m_bus_mode_r = {
        .name = "Wireless M-Bus, Mode R, 4.8kbps (-f 868.33M)",
        .modulation = FSK_MC_ZEROBIT,
        .short_us = 104.166664f,
        .long_us = 0,
        .reset_us = 312.5f,
        .decode_cb = &m_bus_mode_r_callback,
        .disabled = 1,
};

extern const r_decoder m_bus_mode_f = {
        .name = "Wireless M-Bus, Mode F, 2.4kbps",
        .modulation = FSK_PCM,
        .short_us = 416.66666f,
        .long_us = 416.66666f,
        .reset_us = 5000,
        .decode_cb = &m_bus_mode_f_callback,
        .disabled = 1,
};

extern const r_decoder m_bus_mode_c_t_downlink = {
        .name = "Wireless M-Bus, Mode T, 32.768kbps (-f 868.3M -s 1000k)",
        .modulation = FSK_PCM,
        .short_us = 30.517578125f,
        .long_us = 30.517578125f,
        .reset_us = 274.658203125f,
        .decode_cb = &m_bus_mode_c_t_callback,
        .fields = m_bus_output_fields,
};
