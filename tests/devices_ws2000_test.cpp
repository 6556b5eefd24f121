// ELV WS 2000 and LaCrosse WS 7000 sensor decoders, driven through the
// decoder harness. Transmissions are built here bit by bit from the message
// layout: ten 0s and a 1, then every nibble least significant bit first and
// followed by a 1, closed by the XOR nibble and the sum-plus-5 nibble.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder elv_ws2000;
extern const r_decoder lacrosse_ws7000;

namespace {

// The nibbles of a message with its two check nibbles appended.
std::vector<int> ws_checked(std::vector<int> nibbles)
{
    int x = 0;
    int sum = 5;
    for (int n : nibbles) {
        x ^= n;
        sum += n;
    }
    nibbles.push_back(x);
    nibbles.push_back((sum + x) % 16);
    return nibbles;
}

// The bits on the air; `last_one` keeps the 1 after the final nibble.
std::string ws_bits(const std::vector<int> &nibbles, unsigned preamble = 10, bool last_one = true)
{
    std::string bits(preamble, '0');
    bits += '1';
    for (size_t k = 0; k < nibbles.size(); ++k) {
        for (int i = 0; i < 4; ++i)
            bits += (nibbles[k] >> i) & 1 ? '1' : '0';
        if (last_one || k + 1 < nibbles.size())
            bits += '1';
    }
    return bits;
}

std::string ws_code(const std::vector<int> &data)
{
    return bit_code::code(ws_bits(ws_checked(data)));
}

// Type 1, address 3, 21.5 C, 45.3 %: XOR 6 and sum (24 + 6 + 5) % 16 = 3,
// worked out by hand.
const char *TH_CODE = "{61}0031cd629cd4adc8";
const char *TH_JSON = R"({"model":"LaCrosse-WS7000TH","id":3,"temperature_C":21.5,"humidity":45.3,"mic":"CHECKSUM"})";

TEST(Ws2000, EncoderAgreesWithHandWorkedMessage)
{
    EXPECT_EQ(ws_code({1, 3, 5, 1, 2, 3, 5, 4}), TH_CODE);
}

TEST(Ws2000, SensorTypes)
{
    expect_decoder_cases(lacrosse_ws7000, {
            {"thermo-hygro", TH_CODE, 1, {TH_JSON}},
            {"temperature, sign bit set", ws_code({0, 0x8 | 7, 3, 2, 1}), 1,
                    {R"({"model":"LaCrosse-WS7000T","id":7,"temperature_C":-12.3,"mic":"CHECKSUM"})"}},
            {"temperature 99.9", ws_code({0, 0, 9, 9, 9}), 1,
                    {R"({"model":"LaCrosse-WS7000T","id":0,"temperature_C":99.9,"mic":"CHECKSUM"})"}},
            {"temperature -99.9", ws_code({0, 0x8, 9, 9, 9}), 1,
                    {R"({"model":"LaCrosse-WS7000T","id":0,"temperature_C":-99.9,"mic":"CHECKSUM"})"}},
            {"humidity 0 and 0 C", ws_code({1, 5, 0, 0, 0, 0, 0, 0}), 1,
                    {R"({"model":"LaCrosse-WS7000TH","id":5,"temperature_C":0,"humidity":0,"mic":"CHECKSUM"})"}},
            {"humidity 99.9", ws_code({1, 1, 0, 0, 1, 9, 9, 9}), 1,
                    {R"({"model":"LaCrosse-WS7000TH","id":1,"temperature_C":10.0,"humidity":99.9,"mic":"CHECKSUM"})"}},
            {"rain counter 0", ws_code({2, 0, 0, 0, 0}), 1,
                    {R"({"model":"LaCrosse-WS7000Rain","id":0,"rain_counter":0,"mic":"CHECKSUM"})"}},
            {"rain counter 0x5a3", ws_code({2, 1, 3, 0xa, 5}), 1,
                    {R"({"model":"LaCrosse-WS7000Rain","id":1,"rain_counter":1443,"mic":"CHECKSUM"})"}},
            {"rain counter at its top", ws_code({2, 2, 0xf, 0xf, 0xf}), 1,
                    {R"({"model":"LaCrosse-WS7000Rain","id":2,"rain_counter":4095,"mic":"CHECKSUM"})"}},
            {"calm, north", ws_code({3, 0, 0, 0, 0, 0, 0, 0}), 1,
                    {R"({"model":"LaCrosse-WS7000Wind","id":0,"wind_avg_km_h":0,"wind_dir_deg":0,"mic":"CHECKSUM"})"}},
            {"99.9 km/h at 359 deg, spread bits set", ws_code({3, 4, 9, 9, 9, 9, 5, 0xf}), 1,
                    {R"({"model":"LaCrosse-WS7000Wind","id":4,"wind_avg_km_h":99.9,"wind_dir_deg":359,"mic":"CHECKSUM"})"}},
            {"indoor 1013 hPa", ws_code({4, 6, 4, 2, 2, 0, 0, 5, 3, 1, 8}), 1,
                    {R"({"model":"LaCrosse-WS7000THP","id":6,"temperature_C":22.4,"humidity":50.0,"pressure_hPa":1013.0,"mic":"CHECKSUM"})"}},
            {"indoor, lowest pressure, below zero", ws_code({4, 0x8 | 6, 5, 0, 0, 1, 0, 3, 0, 0, 0}), 1,
                    {R"({"model":"LaCrosse-WS7000THP","id":6,"temperature_C":-0.5,"humidity":30.1,"pressure_hPa":200.0,"mic":"CHECKSUM"})"}},
            {"indoor, highest pressure", ws_code({4, 6, 0, 0, 2, 0, 0, 5, 9, 9, 9}), 1,
                    {R"({"model":"LaCrosse-WS7000THP","id":6,"temperature_C":20.0,"humidity":50.0,"pressure_hPa":1199.0,"mic":"CHECKSUM"})"}},
    });
}

TEST(Ws2000, ElvSlotNamesTheSameSensors)
{
    expect_decoder_cases(elv_ws2000, {
            {"thermo-hygro", TH_CODE, 1,
                    {R"({"model":"ELV-WS2000TH","id":3,"temperature_C":21.5,"humidity":45.3,"mic":"CHECKSUM"})"}},
            {"wind", ws_code({3, 4, 5, 2, 1, 0, 8, 1}), 1,
                    {R"({"model":"ELV-WS2000Wind","id":4,"wind_avg_km_h":12.5,"wind_dir_deg":180,"mic":"CHECKSUM"})"}},
    });
}

TEST(Ws2000, Framing)
{
    std::vector<int> th = ws_checked({1, 3, 5, 1, 2, 3, 5, 4});
    std::string th_bits = ws_bits(th);
    expect_decoder_cases(lacrosse_ws7000, {
            {"six 0s of preamble", bit_code::code(ws_bits(th, 6)), 1, {TH_JSON}},
            {"five 0s are no preamble", bit_code::code(ws_bits(th, 5)), DECODE_ABORT_EARLY, {}},
            {"last 1 missing", bit_code::code(ws_bits(th, 10, false)), 1, {TH_JSON}},
            {"pulses before the preamble", bit_code::code("1101001" + th_bits), 1, {TH_JSON}},
            {"pulses after the message", bit_code::code(th_bits + "0110"), 1, {TH_JSON}},
            {"a fragment row before the message", "{20}00100/" + std::string(TH_CODE), 1, {TH_JSON}},
            {"last nibble cut short", bit_code::code(th_bits.substr(0, th_bits.size() - 2)), DECODE_ABORT_LENGTH, {}},
            {"type nibble cut short", bit_code::code(th_bits.substr(0, 18)), DECODE_ABORT_LENGTH, {}},
            {"a 0 after the address", bit_code::code(th_bits.substr(0, 20) + "0" + th_bits.substr(21)), DECODE_ABORT_EARLY, {}},
            {"brightness sensors are not read", ws_code({5, 0, 1, 2, 3, 4, 5, 6}), DECODE_ABORT_EARLY, {}},
            {"only 0s", bit_code::code(std::string(80, '0')), DECODE_ABORT_EARLY, {}},
            {"empty", "", DECODE_ABORT_EARLY, {}},
    });
}

TEST(Ws2000, ChecksAndPlausibility)
{
    std::vector<int> bad_xor = ws_checked({1, 3, 5, 1, 2, 3, 5, 4});
    bad_xor[8] ^= 0x1;
    bad_xor[9] = (bad_xor[9] + 1) % 16; // the sum still holds
    std::vector<int> bad_sum = ws_checked({1, 3, 5, 1, 2, 3, 5, 4});
    bad_sum[9] ^= 0x8;
    // a digit changed along with both checks: the message is intact but no reading
    expect_decoder_cases(lacrosse_ws7000, {
            {"XOR nibble off", bit_code::code(ws_bits(bad_xor)), DECODE_FAIL_MIC, {},
                    {R"({"src":"ws2000_message","lvl":5,"msg":"check nibbles 7 4, expected 6 4"})"}},
            {"sum nibble off", bit_code::code(ws_bits(bad_sum)), DECODE_FAIL_MIC, {},
                    {R"({"src":"ws2000_message","lvl":5,"msg":"check nibbles 6 b, expected 6 3"})"}},
            {"temperature digit 0xa", ws_code({1, 3, 0xa, 1, 2, 3, 5, 4}), DECODE_FAIL_SANITY, {},
                    {R"({"src":"ws2000_message","lvl":5,"msg":"type 1: implausible reading"})"}},
            {"pressure digit 0xc", ws_code({4, 6, 4, 2, 2, 0, 0, 5, 3, 0xc, 8}), DECODE_FAIL_SANITY, {},
                    {R"({"src":"ws2000_message","lvl":5,"msg":"type 4: implausible reading"})"}},
            {"direction 360", ws_code({3, 0, 0, 0, 0, 0, 6, 3}), DECODE_FAIL_SANITY, {},
                    {R"({"src":"ws2000_message","lvl":5,"msg":"type 3: implausible reading"})"}},
    }, 1);
}

} // namespace
