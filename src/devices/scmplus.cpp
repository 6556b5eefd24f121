// ERT Standard Consumption Message Plus (SCM+), the successor of SCM, sent
// at 32768 chips per second, Manchester coded. 16 bytes from the sync on:
//
//     16 A3 1E TT II II II II CC CC CC CC MM MM KK KK
//
// 16 a3 the sync, 1e the protocol id (the third sync byte), T the endpoint
// type (its low nibble names the kind of meter), I the endpoint id, C the
// consumption, M the tamper flags, K the CRC-16 of polynomial 0x1021, init
// 0x0971, over the twelve bytes from the protocol id on.
#include <cstdio>

#include "bitbuffer.h"
#include "data.h"
#include "decoder.h"
#include "decoder_util.h"
#include "devices/ert.h"
#include "util.h"

const char *ert_meter_type(uint8_t ert_type)
{
    switch (ert_type & 0x0F) {
    case 0: case 1: case 2: case 9: case 12:
        return "Gas";
    case 3: case 11: case 13:
        return "Water";
    case 4: case 5: case 7: case 8:
        return "Electric";
    default:
        return "unknown";
    }
}

namespace {

constexpr uint8_t SCMPLUS_SYNC[] = {0x16, 0xA3, 0x1E};

int scmplus_decode(r_decoder *decoder, bitbuffer *bits)
{
    unsigned len = bits->bits_per_row[0];
    if (len <= 127)
        return DECODE_ABORT_LENGTH;
    unsigned sync_index = bitbuffer_search(bits, 0, 0, SCMPLUS_SYNC, 24);
    if (sync_index >= len)
        return DECODE_ABORT_EARLY;
    if (len - sync_index < 128)
        return DECODE_ABORT_LENGTH;
    decoder_logf(decoder, 1, __func__, "row len=%hu sync_index=%u", bits->bits_per_row[0], sync_index);

    uint8_t b[16];
    bitbuffer_extract_bytes(bits, 0, sync_index, b, 128);
    int crc = (b[14] << 8) | b[15];
    if (crc16(&b[2], 12, 0x1021, 0x0971) != crc)
        return DECODE_FAIL_MIC;
    decoder_log_bitrow(decoder, 1, __func__, b, 128, "aligned");

    int endpoint_id = (b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    int consumption = (b[8] << 24) | (b[9] << 16) | (b[10] << 8) | b[11];
    char protocol_id[5];
    snprintf(protocol_id, sizeof(protocol_id), "0x%02X", b[2]);
    char endpoint_type[5];
    snprintf(endpoint_type, sizeof(endpoint_type), "0x%02X", b[3]);
    char tamper[7];
    snprintf(tamper, sizeof(tamper), "0x%04X", (b[12] << 8) | b[13]);
    char crc_text[7];
    snprintf(crc_text, sizeof(crc_text), "0x%04X", crc);

    data_record *data = data_make(
            "model",        "",              VT_STRING, "SCMplus",
            "id",           "",              VT_INT,    endpoint_id,
            "ProtocolID",   "Protocol_ID",   VT_STRING, protocol_id,
            "EndpointType", "Endpoint_Type", VT_STRING, endpoint_type,
            "EndpointID",   "Endpoint_ID",   VT_INT,    endpoint_id,
            "Consumption",  "",              VT_INT,    consumption,
            "Tamper",       "",              VT_STRING, tamper,
            "PacketCRC",    "crc",           VT_STRING, crc_text,
            "MeterType",    "Meter_Type",    VT_STRING, ert_meter_type(b[3]),
            "mic",          "Integrity",     VT_STRING, "CRC",
            nullptr);
    decoder_output_data(decoder, data);
    return 1;
}

constexpr const char *scmplus_output_fields[] = {
        "model",
        "id",
        "ProtocolID",
        "EndpointType",
        "EndpointID",
        "Consumption",
        "Tamper",
        "PacketCRC",
        "MeterType",
        "mic",
        nullptr,
};

} // namespace

extern const r_decoder scmplus = {
        .name = "Standard Consumption Message Plus (SCMplus)",
        .modulation = OOK_MC_ZEROBIT,
        .short_us = 30,
        .long_us = 0,
        .reset_us = 64,
        .decode_cb = &scmplus_decode,
        .fields = scmplus_output_fields,
};
