// Globaltronics GT-WT-02 and GT-WT-03 thermo-hygrometers through the decoder
// harness. The messages are packed field by field here and their checks
// worked out in another way than the decoder does: the GT-WT-02 sum over
// groups of four bit characters, the GT-WT-03 check from its table of
// per-bit keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder gt_wt_02;
extern const r_decoder gt_wt_03;

namespace {

using namespace bit_code;

struct gt_fields {
    unsigned id;
    unsigned battery_low;
    unsigned button;
    unsigned channel; // 1 to 3, as the switch shows it
    int temp_raw;     // 0.1 C
    unsigned humidity;
};

std::string flag_bits(const gt_fields &f)
{
    return uint_bits(f.battery_low, 1) + uint_bits(f.button, 1) + uint_bits(f.channel - 1, 2);
}

// The 37 bits of a GT-WT-02 row; `check_delta` spoils the sum.
std::string gt_wt_02_bits(const gt_fields &f, int check_delta = 0)
{
    std::string bits = uint_bits(f.id, 8) + flag_bits(f) + uint_bits(static_cast<unsigned>(f.temp_raw) & 0xfff, 12)
            + uint_bits(f.humidity, 7);
    std::string padded = bits + "0";
    int sum = 0;
    for (size_t i = 0; i < padded.size(); i += 4)
        sum += std::stoi(padded.substr(i, 4), nullptr, 2);
    return bits + uint_bits(static_cast<unsigned>(sum + check_delta) & 0x3f, 6);
}

std::string gt_wt_02_code(const gt_fields &f, unsigned repeats = 3)
{
    std::string row = code(gt_wt_02_bits(f));
    return repeat_code(row.c_str(), repeats);
}

// The key each bit of a byte contributes, from the most significant bit on.
constexpr uint8_t GT_WT_03_KEYS[8] = {0x00, 0x80, 0x40, 0x20, 0x10, 0x88, 0xc4, 0x62};

// The 41 bits of a GT-WT-03 row as the slicer reads them (a short pulse is
// the sensor's 0); `check_xor` spoils the check.
std::string gt_wt_03_bits(const gt_fields &f, uint8_t check_xor = 0)
{
    std::string data = uint_bits(f.id, 8) + uint_bits(f.humidity, 8) + flag_bits(f)
            + uint_bits(static_cast<unsigned>(f.temp_raw) & 0xfff, 12);
    uint8_t check = 0x2d ^ check_xor;
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i] == '1')
            check ^= GT_WT_03_KEYS[i % 8];
    return invert(data + uint_bits(check, 8) + "0");
}

std::string gt_wt_03_code(const gt_fields &f, uint8_t check_xor = 0)
{
    return code(gt_wt_03_bits(f, check_xor));
}

std::string gt_json(const char *model, const char *readings)
{
    return std::string(R"({"model":")") + model + "\"," + readings + R"(,"mic":"CHECKSUM"})";
}

TEST(GlobaltronicsGtWt02, Messages)
{
    const gt_fields typical{0x5a, 0, 0, 2, 237, 35};
    const std::string typical_json = gt_json("Globaltronics-GTWT02",
            R"("id":90,"channel":2,"battery_ok":1,"temperature_C":23.7,"humidity":35,"button":0)");
    const std::string typical_row = code(gt_wt_02_bits(typical));
    expect_decoder_cases(gt_wt_02, {
            {"typical", gt_wt_02_code(typical), 1, {typical_json}},
            {"one good row is enough", "{12}fff/" + typical_row, 1, {typical_json}},
            {"below zero, battery low, button, humidity LL", gt_wt_02_code({0xc3, 1, 1, 3, -121, 10}), 1,
                    {gt_json("Globaltronics-GTWT02",
                            R"("id":195,"channel":3,"battery_ok":0,"temperature_C":-12.1,"humidity":10,"button":1)")}},
            {"temperature extremes, humidity HH", gt_wt_02_code({0xff, 0, 0, 1, 2047, 110}), 1,
                    {gt_json("Globaltronics-GTWT02",
                            R"("id":255,"channel":1,"battery_ok":1,"temperature_C":204.7,"humidity":110,"button":0)")}},
            {"lowest temperature", gt_wt_02_code({0x00, 0, 0, 1, -2048, 50}), 1,
                    {gt_json("Globaltronics-GTWT02",
                            R"("id":0,"channel":1,"battery_ok":1,"temperature_C":-204.8,"humidity":50,"button":0)")}},
            {"a corrupt row before a good one", code(gt_wt_02_bits(typical, 1)) + "/" + typical_row, 1, {typical_json}},
            {"sum off by one", repeat_code(code(gt_wt_02_bits(typical, 1)).c_str(), 3), DECODE_FAIL_MIC, {}},
            {"sum off by 32", repeat_code(code(gt_wt_02_bits(typical, 32)).c_str(), 3), DECODE_FAIL_MIC, {}},
            {"humidity below LL", gt_wt_02_code({0x5a, 0, 0, 2, 237, 9}), DECODE_FAIL_SANITY, {}},
            {"humidity above HH", gt_wt_02_code({0x5a, 0, 0, 2, 237, 111}), DECODE_FAIL_SANITY, {}},
            // nothing but zeros passes the sum
            {"all zeros", repeat_code("{37}0000000000", 3), DECODE_FAIL_SANITY, {}},
            {"36-bit rows", repeat_code(code(gt_wt_02_bits(typical).substr(0, 36)).c_str(), 3), DECODE_ABORT_LENGTH, {}},
            {"38-bit rows", repeat_code(code(gt_wt_02_bits(typical) + "0").c_str(), 3), DECODE_ABORT_LENGTH, {}},
    });
}

TEST(GlobaltronicsGtWt03, Messages)
{
    const gt_fields typical{0x17, 0, 1, 1, 261, 48};
    const std::string typical_json = gt_json("Globaltronics-GTWT03",
            R"("id":23,"channel":1,"battery_ok":1,"temperature_C":26.1,"humidity":48,"button":1)");
    expect_decoder_cases(gt_wt_03, {
            {"typical", gt_wt_03_code(typical), 1, {typical_json}},
            {"repeated rows give one record", repeat_code(gt_wt_03_code(typical).c_str(), 10), 1, {typical_json}},
            {"below zero, channel 3", gt_wt_03_code({0xfe, 0, 0, 3, -44, 55}), 1,
                    {gt_json("Globaltronics-GTWT03",
                            R"("id":254,"channel":3,"battery_ok":1,"temperature_C":-4.4,"humidity":55,"button":0)")}},
            {"battery low, humidity LL", gt_wt_03_code({0x01, 1, 0, 2, 0, 10}), 1,
                    {gt_json("Globaltronics-GTWT03",
                            R"("id":1,"channel":2,"battery_ok":0,"temperature_C":0,"humidity":10,"button":0)")}},
            {"temperature extremes, humidity HH", gt_wt_03_code({0xff, 1, 1, 3, 2047, 110}), 1,
                    {gt_json("Globaltronics-GTWT03",
                            R"("id":255,"channel":3,"battery_ok":0,"temperature_C":204.7,"humidity":110,"button":1)")}},
            {"a corrupt row before a good one", gt_wt_03_code(typical, 0x01) + "/" + gt_wt_03_code(typical), 1,
                    {typical_json}},
            {"check off in its lowest bit", gt_wt_03_code(typical, 0x01), DECODE_FAIL_MIC, {}},
            {"check off in its highest bit", gt_wt_03_code(typical, 0x80), DECODE_FAIL_MIC, {}},
            {"humidity above HH", gt_wt_03_code({0x17, 0, 0, 1, 261, 111}), DECODE_FAIL_SANITY, {}},
            {"humidity below LL", gt_wt_03_code({0x17, 0, 0, 1, 261, 0}), DECODE_FAIL_SANITY, {}},
            {"40-bit row", code(gt_wt_03_bits(typical).substr(0, 40)), DECODE_ABORT_LENGTH, {}},
            {"42-bit row", code(gt_wt_03_bits(typical) + "1"), DECODE_ABORT_LENGTH, {}},
    });
}

// A bit that flips in the data or the check must spoil the GT-WT-03 check;
// only the top bit of each data byte carries no key, so the check cannot
// see those.
TEST(GlobaltronicsGtWt03, SingleBitErrorsAreCaught)
{
    const std::string good = gt_wt_03_bits({0x17, 0, 1, 1, 261, 48});
    for (size_t i = 0; i < 40; ++i) {
        if (i % 8 == 0 && i < 32)
            continue;
        std::string bad = good;
        bad[i] = bad[i] == '1' ? '0' : '1';
        SCOPED_TRACE(i);
        EXPECT_EQ(decoder_run_code(gt_wt_03, code(bad).c_str()).result, DECODE_FAIL_MIC);
    }
}

} // namespace
