// Hideki decoder, driven through the decoder harness. Rows were assembled
// from the layout: the sync as received, then each byte (bit-reversed, as
// sent) with its even parity bit, all inverted; the XOR byte and the CRC-8
// (polynomial 0x07) were computed apart from the decoder.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder hideki_ts04;

namespace {

// Thermo-hygrometer: channel 1, id 5, 12.5 C, battery good, 55 %.
const char *TS04 = "{90}06ada3d0f5b3e157ffdecb4";
const char *TS04_JSON = R"({"model":"Hideki-TS04","id":5,"channel":1,"battery_ok":1,"temperature_C":12.5,"humidity":55,"mic":"CRC"})";

TEST(Hideki, SensorKinds)
{
    expect_decoder_cases(hideki_ts04, {
            {"thermo-hygrometer", TS04, 1, {TS04_JSON}},
            // b4 0x01: sign bit clear, battery bit clear
            {"thermometer below zero", "{72}06adabf0f5b3f95de1", 1,
                    {R"({"model":"Hideki-Temperature","id":5,"channel":1,"battery_ok":0,"temperature_C":-12.5,"mic":"CRC"})"}},
            // average 12.3, gust 45.6 mi/h, direction code 3 (315 degrees), approach code 2 (-1)
            {"anemometer", "{126}06ada5d9f5b3e3ffff3b3c975c6d893c", 1,
                    {R"({"model":"Hideki-Wind","id":5,"channel":1,"battery_ok":1,"temperature_C":12.5,"wind_avg_mi_h":12.3,)"
                     R"("wind_max_mi_h":45.6,"wind_approach":-1,"wind_dir_deg":315.0,"mic":"CRC"})"}},
            // counter 0x0210 tips of 0.7 mm; battery in b1
            {"rain gauge", "{81}06adb351ef75fbfea2bd8", 1,
                    {R"({"model":"Hideki-Rain","id":5,"channel":1,"battery_ok":1,"rain_mm":369.6,"mic":"CRC"})"}},
    });
}

TEST(Hideki, FieldsAndFraming)
{
    auto temp = [](int channel) {
        return R"({"model":"Hideki-Temperature","id":5,"channel":)" + std::to_string(channel)
                + R"(,"battery_ok":1,"temperature_C":12.5,"mic":"CRC"})";
    };
    expect_decoder_cases(hideki_ts04, {
            {"channel 4", "{72}06af2bf0f5b3e144a1", 1, {temp(4)}},
            {"channel field 5 is 4", "{72}06ad6bf0f5b3e157d1", 1, {temp(4)}},
            {"channel field 6 is 5", "{72}06ae6bf0f5b3e14e19", 1, {temp(5)}},
            {"channel field 7 is 6", "{72}06ac2bf0f5b3e15d69", 1, {temp(6)}},
            // up to three leading sync zeros may be lost
            {"sync of 8 bits", "{89}0d5b47a1eb67c2afffbd968", 1, {TS04_JSON}},
            {"sync of 7 bits", "{88}1ab68f43d6cf855fff7b2d", 1, {TS04_JSON}},
            {"sync of 6 bits", "{87}356d1e87ad9f0abffef65a", 1, {TS04_JSON}},
            {"sync starting 0101", "{90}56ada3d0f5b3e157ffdecb4", DECODE_ABORT_EARLY, {}},
            // 68 to 76 bits are 8 groups, 77 to 85 are 9
            {"76 bits are a thermometer", "{76}06adabf0f5b3f95de10", 1,
                    {R"({"model":"Hideki-Temperature","id":5,"channel":1,"battery_ok":0,"temperature_C":-12.5,"mic":"CRC"})"}},
            {"77 bits are a rain gauge", "{77}06adabf0f5b3f95de100", DECODE_FAIL_MIC, {}},
            {"67 bits", "{67}06adabf0f5b3f95de1", DECODE_ABORT_LENGTH, {}},
            {"XOR byte", "{90}06ada3d0f5b3e157ffdf488", DECODE_FAIL_MIC, {}},
            {"CRC", "{90}06ada3d0f5b3e157ffdecb8", DECODE_FAIL_MIC, {}},
            // a thermo-hygrometer message whose length field says 8 bytes
            {"length field", "{90}06adb3f0f5b3e157ff9e0a4", DECODE_ABORT_LENGTH, {}},
            {"no rows", "", DECODE_ABORT_LENGTH, {}},
    });
}

// The row is inverted on a copy, so that a later row is still read as it
// arrived: a row that fails after the inversion does not spoil the next.
TEST(Hideki, ParityErrorThenAGoodRow)
{
    const std::string parity_at_3 = "{90}06ada3d0f5bbe157ffdecb4";
    expect_decoder_cases(hideki_ts04, {
            {"parity error at byte 3", parity_at_3, DECODE_FAIL_MIC, {},
                    {R"({"src":"hideki_decode_row","lvl":5,"msg":"Parity error at 3"})"}},
            {"parity error at byte 0 ends in the XOR check", "{90}06ade3d0f5b3e157ffdecb4", DECODE_FAIL_MIC, {},
                    {R"({"src":"hideki_decode_row","lvl":5,"msg":"Parity error at 0"})",
                            R"({"src":"hideki_decode_row","lvl":5,"msg":"XOR error"})"}},
            {"then a good row", parity_at_3 + "/" + TS04, 1, {TS04_JSON},
                    {R"({"src":"hideki_decode_row","lvl":5,"msg":"Parity error at 3"})"}},
            {"a good row, then a bad one", std::string(TS04) + "/" + parity_at_3, 1, {TS04_JSON}},
            {"the last row's result", std::string(TS04).substr(0, 4) + "16ada3d0f5b3e157ffdecb4/" + parity_at_3, DECODE_FAIL_MIC, {},
                    {R"({"src":"hideki_decode_row","lvl":5,"msg":"Parity error at 3"})"}},
    }, 1);
}

} // namespace
