// OpenEnergyMonitor emonTx V3 energy monitors. The RFM12B-style radio sends
// FSK NRZ at 49.26 kbit/s (20.3 us per bit), most significant bit first, in
// the packet format of the JeeLib RF12 driver:
//
//     aa aa aa 2d GG HH LL <LL payload bytes> CC CC
//
// After the preamble and the sync byte 2d come the network group (210 unless
// the user changed it), the header (bits 7-5 control, destination and
// acknowledge flags, bits 4-0 the sender's node id), the payload length and
// the payload. C is a CRC-16 over group, header, length and payload (the
// reflected polynomial 0xa001, init 0xffff), sent low byte first.
//
// The emonTx V3 firmware sends 26 payload bytes of little-endian fields:
//
//     power1 power2 power3 power4   int16, W, one per current clamp
//     vrms                          int16, 0.01 V, the mains voltage
//     temp1 ... temp6               int16, 0.1 C, the DS18B20 probes
//     pulse                         uint32, the pulse counter input
//
// A probe slot holds 3000 (300.0 C, far beyond what a DS18B20 reads) when no
// probe is fitted. Other nodes of the same network (room sensors, base
// stations, other firmware) send other payload lengths; they are not emonTx
// V3 readings and are not reported.
//
// The radio's modulation polarity setting decides which tone carries a 1,
// so a packet is looked for both as read and inverted.
#include <cstdint>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "util.h"

namespace {

// The last preamble byte and the sync byte.
constexpr uint8_t EMONTX_SYNC[] = {0xaa, 0x2d};
constexpr unsigned EMONTX_SYNC_BITS = 16;
// The driver never sends more than 66 payload bytes.
constexpr unsigned RF12_MAX_PAYLOAD = 66;
constexpr unsigned EMONTX_PAYLOAD = 26;
constexpr int EMONTX_NO_PROBE = 3000;

int16_t le16(const uint8_t *p)
{
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

// Decodes the packet after a sync match at `pos`; returns 1 or a failure value.
int emontx_packet(r_decoder *decoder, const bitbuffer *bits, unsigned row, unsigned pos)
{
    unsigned start = pos + EMONTX_SYNC_BITS;
    unsigned row_bits = bits->bits_per_row[row];
    if (row_bits < start + 3 * 8)
        return DECODE_ABORT_LENGTH;

    // group, header, length, payload and the two CRC bytes
    uint8_t b[3 + RF12_MAX_PAYLOAD + 2];
    bitbuffer_extract_bytes(bits, row, start, b, 3 * 8);
    unsigned len = b[2];
    if (len > RF12_MAX_PAYLOAD)
        return DECODE_FAIL_SANITY;
    unsigned packet_bytes = 3 + len + 2;
    if (row_bits < start + packet_bytes * 8)
        return DECODE_ABORT_LENGTH;
    bitbuffer_extract_bytes(bits, row, start, b, packet_bytes * 8);

    uint16_t crc = crc16lsb(b, 3 + len, 0xa001, 0xffff);
    if (crc != (b[3 + len] | b[4 + len] << 8))
        return DECODE_FAIL_MIC;
    if (len != EMONTX_PAYLOAD)
        return DECODE_FAIL_SANITY;

    int group = b[0];
    int node = b[1] & 0x1f;
    const uint8_t *p = b + 3;
    int power[4];
    for (unsigned i = 0; i < 4; ++i)
        power[i] = le16(p + 2 * i);
    double vrms = le16(p + 8) * 0.01;
    int temp[6];
    for (unsigned i = 0; i < 6; ++i)
        temp[i] = le16(p + 10 + 2 * i);
    // an unsigned 32-bit counter in the record's signed int, as every count is
    int pulse = static_cast<int>(static_cast<uint32_t>(p[22]) | p[23] << 8 | p[24] << 16
            | static_cast<uint32_t>(p[25]) << 24);

    data_record *data = data_make(
            "model",           "",              VT_STRING, "emonTx-V3",
            "id",              "Node",          VT_INT,    node,
            "group",           "Group",         VT_INT,    group,
            "power1_W",        "Power 1",       VT_FORMAT, "%d W",    VT_INT,    power[0],
            "power2_W",        "Power 2",       VT_FORMAT, "%d W",    VT_INT,    power[1],
            "power3_W",        "Power 3",       VT_FORMAT, "%d W",    VT_INT,    power[2],
            "power4_W",        "Power 4",       VT_FORMAT, "%d W",    VT_INT,    power[3],
            "voltage_V",       "Voltage",       VT_FORMAT, "%.2f V",  VT_DOUBLE, vrms,
            "temperature_1_C", "Temperature 1", VT_COND,   temp[0] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[0] * 0.1,
            "temperature_2_C", "Temperature 2", VT_COND,   temp[1] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[1] * 0.1,
            "temperature_3_C", "Temperature 3", VT_COND,   temp[2] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[2] * 0.1,
            "temperature_4_C", "Temperature 4", VT_COND,   temp[3] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[3] * 0.1,
            "temperature_5_C", "Temperature 5", VT_COND,   temp[4] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[4] * 0.1,
            "temperature_6_C", "Temperature 6", VT_COND,   temp[5] != EMONTX_NO_PROBE, VT_FORMAT, "%.1f C", VT_DOUBLE, temp[5] * 0.1,
            "pulse_count",     "Pulses",        VT_INT,    pulse,
            "mic",             "Integrity",     VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// One pass over every row; the number of packets, or the last failure.
int emontx_scan(r_decoder *decoder, const bitbuffer *bits)
{
    int events = 0;
    int ret = DECODE_ABORT_EARLY;
    for (unsigned row = 0; row < bits->num_rows; ++row) {
        unsigned row_bits = bits->bits_per_row[row];
        // the sync pattern may also turn up in noise before the real preamble
        for (unsigned pos = bitbuffer_search(bits, row, 0, EMONTX_SYNC, EMONTX_SYNC_BITS); pos < row_bits;
                pos = bitbuffer_search(bits, row, pos + 1, EMONTX_SYNC, EMONTX_SYNC_BITS)) {
            int result = emontx_packet(decoder, bits, row, pos);
            if (result > 0) {
                ++events;
                break; // one packet per transmission
            }
            ret = result;
        }
    }
    return events > 0 ? events : ret;
}

int emontx_decode(r_decoder *decoder, bitbuffer *bits)
{
    int ret = emontx_scan(decoder, bits);
    if (ret > 0)
        return ret;
    // Which tone the radio sends for a 1 depends on its polarity setting,
    // so the packet may come inverted.
    bitbuffer_invert(bits);
    int inverted = emontx_scan(decoder, bits);
    return inverted > 0 || inverted != DECODE_ABORT_EARLY ? inverted : ret;
}

constexpr const char *emontx_output_fields[] = {
        "model",
        "id",
        "group",
        "power1_W",
        "power2_W",
        "power3_W",
        "power4_W",
        "voltage_V",
        "temperature_1_C",
        "temperature_2_C",
        "temperature_3_C",
        "temperature_4_C",
        "temperature_5_C",
        "temperature_6_C",
        "pulse_count",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder emontx = {
        .name = "emonTx OpenEnergyMonitor",
        .modulation = FSK_PCM,
        .short_us = 20.3f,
        .long_us = 20.3f,
        .reset_us = 5000,
        .decode_cb = &emontx_decode,
        .fields = emontx_output_fields,
};
