// ERT Interval Data Message (IDM) and its variant for net meters (NetIDM),
// sent by electricity meters at 32768 chips per second, Manchester coded.
// 90 bytes from the sync on, m0 to m89:
//
//     m0-m1    16 a3 sync           m11      consumption interval count
//     m2       packet type (1c)     m12      module programming state
//     m3       packet length        m13-m18  tamper counters
//     m4       Hamming code         m19-m83  body
//     m5       application version  m84-m85  transmit time offset
//     m6       ERT type             m86-m87  meter id CRC
//     m7-m10   ERT serial number    m88-m89  packet CRC
//
// The packet CRC is the CRC-16 of polynomial 0x1021, init 0xd895, over m2
// to m87. The IDM body holds asynchronous counters (m19-m20), power outage
// flags (m21-m26), the last consumption count (m27-m30) and 47 differential
// consumption intervals of 9 bits from m31 on. The NetIDM body holds fields
// of unknown meaning around a generation count (m26-m28), the last
// consumption count (m32-m35) and 27 intervals of 14 bits from m36 on.
//
// Both kinds share sync and packet type, so a message that passes the CRC
// is reported by both decoders.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/ert.h"
#include "util.h"

namespace {

constexpr uint8_t IDM_SYNC[] = {0x16, 0xA3, 0x1C};
constexpr unsigned IDM_BITS = 720;
constexpr unsigned IDM_BYTES = IDM_BITS / 8;

constexpr unsigned IDM_INTERVALS = 47;
constexpr unsigned IDM_INTERVAL_BITS = 9;
constexpr unsigned IDM_INTERVALS_AT = 248;
constexpr unsigned NETIDM_INTERVALS = 27;
constexpr unsigned NETIDM_INTERVAL_BITS = 14;
constexpr unsigned NETIDM_INTERVALS_AT = 288;

// `count` bits from bit `pos` of `b`, most significant first.
int bits_at(const uint8_t *b, unsigned pos, unsigned count)
{
    int value = 0;
    for (unsigned i = pos; i < pos + count; ++i)
        value = (value << 1) | ((b[i / 8] >> (7 - i % 8)) & 1);
    return value;
}

int be16(const uint8_t *b)
{
    return (b[0] << 8) | b[1];
}

int be32(const uint8_t *b)
{
    return static_cast<int>((static_cast<unsigned>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
}

// `n` bytes as upper-case hexadecimal, two digits each.
void hex_text(const uint8_t *b, unsigned n, char *out)
{
    for (unsigned i = 0; i < n; ++i)
        snprintf(out + 2 * i, 3, "%02X", b[i]);
}

// Finds the message in row 0, extracts it into `m` and checks its CRC;
// returns 1 or a result code.
int idm_extract(r_decoder *decoder, bitbuffer *bits, const char *func, bool net, uint8_t *m)
{
    unsigned len = bits->bits_per_row[0];
    if (len <= 600)
        return DECODE_ABORT_LENGTH;
    if (net)
        decoder_logf(decoder, 1, func, "rows=%d, row0 len=%hu", bits->num_rows, bits->bits_per_row[0]);
    else
        decoder_logf(decoder, 1, func, "rows=%hu, row0 len=%hu", bits->num_rows, bits->bits_per_row[0]);
    if (len < IDM_BITS)
        return DECODE_ABORT_LENGTH;

    unsigned sync_index = bitbuffer_search(bits, 0, 0, IDM_SYNC, 24);
    decoder_logf(decoder, 1, func, "sync_index=%u", sync_index);
    if (sync_index >= len)
        return DECODE_ABORT_EARLY;
    if (len - sync_index < IDM_BITS)
        return DECODE_ABORT_LENGTH;

    bitbuffer_extract_bytes(bits, 0, sync_index, m, IDM_BITS);
    decoder_log_bitrow(decoder, 1, func, m, IDM_BITS, "");
    if (crc16(&m[2], 86, 0x1021, 0xD895) != be16(&m[88]))
        return DECODE_FAIL_MIC;
    return 1;
}

int ert_idm_decode(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t m[IDM_BYTES];
    int ret = idm_extract(decoder, bits, __func__, false, m);
    if (ret != 1)
        return ret;

    char packet_type[5];
    snprintf(packet_type, sizeof(packet_type), "0x%02X", m[2]);
    char tamper_counters[13];
    hex_text(&m[13], 6, tamper_counters);
    decoder_logf_bitrow(decoder, 2, __func__, &m[13], 48, "TamperCounters_str   %s", tamper_counters);
    char power_outage_flags[13];
    hex_text(&m[21], 6, power_outage_flags);
    decoder_logf_bitrow(decoder, 2, __func__, &m[21], 48, "PowerOutageFlags_str %s", power_outage_flags);
    int last_consumption = be32(&m[27]);
    decoder_logf(decoder, 1, __func__, "LastConsumptionCount %d", last_consumption);

    int intervals[IDM_INTERVALS];
    for (unsigned i = 0; i < IDM_INTERVALS; ++i)
        intervals[i] = bits_at(m, IDM_INTERVALS_AT + i * IDM_INTERVAL_BITS, IDM_INTERVAL_BITS);
    decoder_log_bitrow(decoder, 2, __func__, &m[IDM_INTERVALS_AT / 8], IDM_INTERVALS * IDM_INTERVAL_BITS,
            "DifferentialConsumptionIntervals");
    if (decoder->verbose > 1) {
        decoder_log(decoder, 2, __func__, "DifferentialConsumptionIntervals");
        for (int v : intervals)
            decoder_logf(decoder, 2, __func__, "%d", v);
    }

    data_record *data = data_make(
            "model",                            "",           VT_STRING, "IDM",
            "PacketTypeID",                     "",           VT_STRING, packet_type,
            "PacketLength",                     "",           VT_INT,    m[3],
            "ApplicationVersion",               "",           VT_INT,    m[5],
            "ERTType",                          "",           VT_FORMAT, "0x%02X", VT_INT, m[6],
            "ERTSerialNumber",                  "",           VT_INT,    be32(&m[7]),
            "ConsumptionIntervalCount",         "",           VT_INT,    m[11],
            "ModuleProgrammingState",           "",           VT_FORMAT, "0x%02X", VT_INT, m[12],
            "TamperCounters",                   "",           VT_STRING, tamper_counters,
            "AsynchronousCounters",             "",           VT_FORMAT, "0x%02X", VT_INT, be16(&m[19]),
            "PowerOutageFlags",                 "",           VT_STRING, power_outage_flags,
            "LastConsumptionCount",             "",           VT_INT,    last_consumption,
            "DifferentialConsumptionIntervals", "",           VT_ARRAY,  data_array(IDM_INTERVALS, VT_INT, intervals),
            "TransmitTimeOffset",               "",           VT_INT,    be16(&m[84]),
            "MeterIdCRC",                       "",           VT_FORMAT, "0x%04X", VT_INT, be16(&m[86]),
            "PacketCRC",                        "",           VT_FORMAT, "0x%04X", VT_INT, be16(&m[88]),
            "MeterType",                        "Meter_Type", VT_STRING, ert_meter_type(m[6]),
            "mic",                              "Integrity",  VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

int ert_netidm_decode(r_decoder *decoder, bitbuffer *bits)
{
    uint8_t m[IDM_BYTES];
    int ret = idm_extract(decoder, bits, __func__, true, m);
    if (ret != 1)
        return ret;

    char packet_type[5];
    snprintf(packet_type, sizeof(packet_type), "0x%02X", m[2]);
    char tamper_counters[13];
    hex_text(&m[13], 6, tamper_counters);
    decoder_logf_bitrow(decoder, 2, __func__, &m[13], 48, "TamperCounters_str   %s", tamper_counters);
    char unknown_1[15];
    hex_text(&m[19], 7, unknown_1);
    decoder_logf(decoder, 1, __func__, "Unknown_field_1 %s", unknown_1);
    int last_generation = (m[26] << 16) | (m[27] << 8) | m[28];
    char unknown_2[7];
    hex_text(&m[29], 3, unknown_2);
    decoder_logf(decoder, 1, __func__, "Unknown_field_1 %s", unknown_2);
    int last_consumption = be32(&m[32]);
    decoder_logf(decoder, 1, __func__, "LastConsumptionCount %d", last_consumption);

    int intervals[NETIDM_INTERVALS];
    for (unsigned i = 0; i < NETIDM_INTERVALS; ++i)
        intervals[i] = bits_at(m, NETIDM_INTERVALS_AT + i * NETIDM_INTERVAL_BITS, NETIDM_INTERVAL_BITS);
    if (decoder->verbose >= 1) {
        for (int v : intervals)
            decoder_logf(decoder, 1, __func__, "%d", v);
    }

    data_record *data = data_make(
            "model",                            "",          VT_STRING, "NETIDM",
            "PacketTypeID",                     "",          VT_STRING, packet_type,
            "PacketLength",                     "",          VT_INT,    m[3],
            "ApplicationVersion",               "",          VT_INT,    m[5],
            "ERTType",                          "",          VT_FORMAT, "0x%02X", VT_INT, m[6],
            "ERTSerialNumber",                  "",          VT_INT,    be32(&m[7]),
            "ConsumptionIntervalCount",         "",          VT_INT,    m[11],
            "ModuleProgrammingState",           "",          VT_FORMAT, "0x%02X", VT_INT, m[12],
            "TamperCounters",                   "",          VT_STRING, tamper_counters,
            "Unknown_field_1",                  "",          VT_STRING, unknown_1,
            "LastGenerationCount",              "",          VT_INT,    last_generation,
            "Unknown_field_2",                  "",          VT_STRING, unknown_2,
            "LastConsumptionCount",             "",          VT_INT,    last_consumption,
            "DifferentialConsumptionIntervals", "",          VT_ARRAY,  data_array(NETIDM_INTERVALS, VT_INT, intervals),
            "TransmitTimeOffset",               "",          VT_INT,    be16(&m[84]),
            "MeterIdCRC",                       "",          VT_FORMAT, "0x%04X", VT_INT, be16(&m[86]),
            "PacketCRC",                        "",          VT_FORMAT, "0x%04X", VT_INT, be16(&m[88]),
            "MeterType",                        "",          VT_STRING, ert_meter_type(m[6]),
            "mic",                              "Integrity", VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

// Both kinds announce the same columns.
constexpr const char *ert_idm_output_fields[] = {
        "model",
        "PacketTypeID",
        "PacketLength",
        "HammingCode",
        "ApplicationVersion",
        "ERTType",
        "ERTSerialNumber",
        "ConsumptionIntervalCount",
        "ModuleProgrammingState",
        "Unknown_field_1",
        "LastGenerationCount",
        "Unknown_field_2",
        "TamperCounters",
        "AsynchronousCounters",
        "PowerOutageFlags",
        "LastConsumptionCount",
        "DifferentialConsumptionIntervals",
        "TransmitTimeOffset",
        "MeterIdCRC",
        "PacketCRC",
        "MeterType",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder ert_idm = {
        .name = "ERT Interval Data Message (IDM)",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 30,
        .long_us = 0,
        .reset_us = 20000,
        .gap_us = 20000,
        .decode_cb = &ert_idm_decode,
        .fields = ert_idm_output_fields,
};

extern const r_decoder ert_netidm = {
        .name = "ERT Interval Data Message (IDM) for Net Meters",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 30,
        .long_us = 0,
        .reset_us = 20000,
        .gap_us = 20000,
        .decode_cb = &ert_netidm_decode,
        .fields = ert_idm_output_fields,
};
