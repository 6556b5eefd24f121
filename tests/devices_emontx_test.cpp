// emonTx V3 energy monitor packets, driven through the decoder harness. The
// rows are built as the radio sends them: preamble, sync, group, header,
// length, payload, CRC low byte first. The CRC here is worked out apart
// from the decoder, by the plain (unreflected) polynomial 0x8005 over
// reflected bits, checked on the check value of "123456789".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_code.h"
#include "decoder_harness.h"

// Builds complete radio packets from a struct of readings and compares the decoder's records with
// JSON written out by hand. payload_bytes lays out the struct, packet_bits adds the header and the
// CRC from reference_crc16, and the result is a string of bits, so a test can cut, invert or
// prefix it at any bit before code() turns it into a row. The CRC helper has a test of its own,
// because the packets depend on it.
extern const r_decoder emontx;

namespace {

using namespace bit_code;

uint16_t reference_crc16(const std::vector<uint8_t> &bytes)
{
    // The register starts at all ones, and the polynomial is applied when the bit shifted out
    // differs from the input bit.
    uint16_t crc = 0xffff;
    for (uint8_t byte : bytes) {
        for (int i = 0; i < 8; ++i) {
            // reflected input: bit 0 of each byte goes first
            int bit = (byte >> i) & 1;
            int top = crc >> 15;
            crc = static_cast<uint16_t>(crc << 1);
            if (top ^ bit)
                crc ^= 0x8005;
        }
    }
    // The register was run unreflected, so its bits are mirrored at the end: bit 0 moves to bit
    // 15, bit 1 to bit 14.
    uint16_t reflected = 0;
    for (int i = 0; i < 16; ++i)
        reflected = static_cast<uint16_t>(reflected | ((crc >> i) & 1) << (15 - i));
    return reflected;
}

TEST(Emontx, ReferenceCrcCheckValue)
{
    EXPECT_EQ(reference_crc16({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4b37);
}

void put16(std::vector<uint8_t> &v, int x)
{
    // Low byte first. Masking gives negative values their 16-bit two's complement: -25 is 0xffe7,
    // sent as e7 ff.
    v.push_back(static_cast<uint8_t>(x & 0xff));
    v.push_back(static_cast<uint8_t>((x >> 8) & 0xff));
}

// Readings in wire order and raw units: watts, hundredths of a volt, tenths of a degree, pulses.
// On the wire they take 8 + 2 + 12 + 4 = 26 bytes.
struct emontx_payload {
    int power[4];
    int vrms;
    // Exactly 3000 means no probe, and the record then leaves that temperature out; 2999 and 3001
    // are reported as 299.9 and 300.1.
    int temp[6];
    uint32_t pulse;
};

std::vector<uint8_t> payload_bytes(const emontx_payload &p)
{
    // Writing byte by byte keeps the layout free of the host's byte order and struct padding.
    std::vector<uint8_t> v;
    for (int w : p.power)
        put16(v, w);
    put16(v, p.vrms);
    for (int t : p.temp)
        put16(v, t);
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(p.pulse >> (8 * i)));
    return v;
}

// group, header, length, payload and the CRC, which `crc_delta` spoils
std::string packet_bits(uint8_t group, uint8_t header, const std::vector<uint8_t> &payload, int crc_delta = 0)
{
    std::vector<uint8_t> bytes = {group, header, static_cast<uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The CRC covers group, header, length and payload, but not the preamble and sync put in front
    // below. The delta is added after the calculation, so the other bytes stay correct.
    uint16_t crc = static_cast<uint16_t>(reference_crc16(bytes) + crc_delta);
    put16(bytes, crc);
    return hex_bits("aaaaaa2d") + byte_bits(bytes);
}

const emontx_payload TYPICAL = {{100, -25, 0, 3000}, 24013, {215, 3000, 3000, 3000, 3000, 3000}, 12345};
// Limits of the signed 16-bit powers, and temperatures on both sides of the 3000 marker.
const emontx_payload EXTREMES = {{32767, -32768, 1, -1}, 0, {-550, 1250, 0, -1, 2999, 3001}, 0x80000000u};

const char *TYPICAL_JSON = R"({"model":"emonTx-V3","id":8,"group":210,"power1_W":100,"power2_W":-25,"power3_W":0,)"
                           R"("power4_W":3000,"voltage_V":240.13,"temperature_1_C":21.5,"pulse_count":12345,"mic":"CRC"})";

TEST(Emontx, Packets)
{
    std::string typical = packet_bits(210, 8, payload_bytes(TYPICAL));
    // Eight payload bytes under a correct CRC, so the case fails on the length, not on the CRC.
    std::vector<uint8_t> room_sensor = {0xd7, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x1e, 0x00};
    std::vector<uint8_t> too_long(67, 0x55);
    // Header 0x3f gives id 31, its low five bits. The noise case puts an earlier aa2d before the
    // packet, which then starts 4 + 16 + 1 = 21 bits in, off any byte boundary. The 48-bit cut
    // ends after the header byte, before the length.
    expect_decoder_cases(emontx, {
            {"typical", code(typical), 1, {TYPICAL_JSON}},
            // every probe fitted, counter past 2^31 (the record's ints are signed)
            {"extremes", code(packet_bits(1, 0x3f, payload_bytes(EXTREMES))), 1,
                    {R"({"model":"emonTx-V3","id":31,"group":1,"power1_W":32767,"power2_W":-32768,"power3_W":1,)"
                     R"("power4_W":-1,"voltage_V":0,"temperature_1_C":-55,"temperature_2_C":125.0,)"
                     R"("temperature_3_C":0,"temperature_4_C":-0.1,"temperature_5_C":299.9,"temperature_6_C":300.1,)"
                     R"("pulse_count":-2147483648,"mic":"CRC"})"}},
            {"after noise, with a trailer", code("0110" + hex_bits("aa2d") + "1" + typical + "10101010"), 1,
                    {TYPICAL_JSON}},
            {"a packet in a later row", "{12}5a5/" + code(typical), 1, {TYPICAL_JSON}},
            {"the other polarity", code(invert(typical)), 1, {TYPICAL_JSON}},
            {"CRC off, the other polarity", code(invert(packet_bits(210, 8, payload_bytes(TYPICAL), 1))),
                    DECODE_FAIL_MIC, {}},
            {"CRC off", code(packet_bits(210, 8, payload_bytes(TYPICAL), 1)), DECODE_FAIL_MIC, {}},
            {"another node's payload length", code(packet_bits(210, 19, room_sensor)), DECODE_FAIL_SANITY, {}},
            {"longer than the driver sends", code(packet_bits(210, 8, too_long)), DECODE_FAIL_SANITY, {}},
            {"one bit short", code(typical.substr(0, typical.size() - 1)), DECODE_ABORT_LENGTH, {}},
            {"cut in the header", code(typical.substr(0, 48)), DECODE_ABORT_LENGTH, {}},
            {"no sync", code(std::string(300, '1')), DECODE_ABORT_EARLY, {}},
    });
}

} // namespace
