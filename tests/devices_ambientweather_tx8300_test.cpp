// Ambient Weather TX-8300, driven through the decoder harness. The rows were
// assembled bit by bit from the message layout: two count bits, humidity and
// temperature as BCD digits, the four data bytes inverted, a closing byte
// (0x5a, which the decoder does not check), and the top bit of the first
// byte set as the stretched gap makes the slicer read it.
#include <gtest/gtest.h>

#include "decoder_harness.h"

extern const r_decoder ambientweather_tx8300;

namespace {

// 45 %, channel 2, id 53, 23.4 C
const char *ROW_23_4 = "{74}3144d48d2ebb2b72d68";
const char *JSON_23_4 =
        R"({"model":"Ambientweather-TX8300","id":53,"channel":2,"temperature_C":23.4,"humidity":45,"mic":"CHECKSUM"})";

TEST(AmbientweatherTx8300, Messages)
{
    expect_decoder_cases(ambientweather_tx8300, {
            {"23.4 C", ROW_23_4, 1, {JSON_23_4}},
            {"second copy, count bit set, 85 % and below zero", "{74}614bfc495eb403b6968", 1,
                    {R"({"model":"Ambientweather-TX8300","id":127,"channel":3,"temperature_C":-12.5,"humidity":85,"mic":"CHECKSUM"})"}},
            {"99.9 C, 99 %", "{74}2640026659bffd99968", 1,
                    {R"({"model":"Ambientweather-TX8300","id":0,"channel":1,"temperature_C":99.9,"humidity":99,"mic":"CHECKSUM"})"}},
            {"-99.9 C, channel 4, no humidity reading", "{74}238e06667c71f999968", 1,
                    {R"({"model":"Ambientweather-TX8300","id":1,"channel":4,"temperature_C":-99.9,"mic":"CHECKSUM"})"}},
            {"0.0 C, 0 %", "{74}200100003ffeffffd68", 1,
                    {R"({"model":"Ambientweather-TX8300","id":64,"channel":1,"temperature_C":0,"humidity":0,"mic":"CHECKSUM"})"}},
            {"stretched bit read as 0", "{74}1144d48d2ebb2b72d68", 1, {JSON_23_4}},
            {"a stray bit at the end", "{75}3144d48d2ebb2b72d6a", 1, {JSON_23_4}},
            {"a bad copy, then a good one", std::string("{74}3144d48d2ebb0b72d68") + ROW_23_4, 1, {JSON_23_4}},
            {"73 bits", "{73}3144d48d2ebb2b72d68", DECODE_ABORT_LENGTH, {}},
            {"76 bits", "{76}3144d48d2ebb2b72d68", DECODE_ABORT_LENGTH, {}},
            {"inverted copy off by one bit", "{74}3144d48d2ebb0b72d68", DECODE_FAIL_MIC, {}},
            {"all zeros", "{74}00000000000000000000", DECODE_FAIL_MIC, {}},
            {"temperature digit not BCD", "{74}3144d6816ebb297e968", DECODE_FAIL_SANITY, {}},
    });
}

TEST(AmbientweatherTx8300, FailuresAreLogged)
{
    expect_decoder_cases(ambientweather_tx8300, {
            {"temperature digit not BCD", "{74}3144d6816ebb297e968", DECODE_FAIL_SANITY, {},
                    {R"({"src":"ambientweather_tx8300_decode","lvl":5,"msg":"Temperature digits are not BCD: a05","codes":"{72}c5135a05baeca5fa5a"})"}},
    }, 1);
}

} // namespace
