// Brennenstuhl RCS 2044 remotes, driven through the decoder harness. Frames
// are built here from the encoder's tri-state digits as the slicer reads
// them: a digit 0 as "11", a floating digit F as "10", a digit 1 as "00",
// then the sync pulse's 1.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder brennenstuhl_rcs_2044;

namespace {

std::string rcs_code(const std::string &digits)
{
    std::string bits;
    for (char d : digits)
        bits += d == '0' ? "11" : d == 'F' ? "10" : d == '1' ? "00" : "01";
    return bit_code::code(bits + "1");
}

std::string rcs_json(int id, const char *key, const char *state)
{
    return std::string(R"({"model":"Brennenstuhl-RCS2044","id":)") + std::to_string(id) + R"(,"key":")" + key
            + R"(","state":")" + state + "\"}";
}

TEST(BrennenstuhlRcs2044, Frames)
{
    // switches 1 and 3 set (10100 = 20), key B, on: the digit pairs
    // 11 10 11 10 10, 10 11 10 10 10, 11 10 and the 1, worked out by hand
    std::string const b_on = rcs_code("0F0FF" "F0FFF" "0F");
    EXPECT_EQ(b_on, "{25}eeaeae8");
    expect_decoder_cases(brennenstuhl_rcs_2044, {
            {"key B on", b_on, 1, {rcs_json(20, "B", "ON")}},
            {"key B off", rcs_code("0F0FF" "F0FFF" "F0"), 1, {rcs_json(20, "B", "OFF")}},
            {"key A, all switches set", rcs_code("00000" "0FFFF" "0F"), 1, {rcs_json(31, "A", "ON")}},
            {"key E, no switch set", rcs_code("FFFFF" "FFFF0" "F0"), 1, {rcs_json(0, "E", "OFF")}},
            {"repeats are one press", b_on + "/" + b_on + "/" + b_on, 1, {rcs_json(20, "B", "ON")}},
            {"two keys pressed in turn", b_on + "/" + rcs_code("0F0FF" "FF0FF" "0F"), 2,
                    {rcs_json(20, "B", "ON"), rcs_json(20, "C", "ON")}},
    });
}

TEST(BrennenstuhlRcs2044, Rejections)
{
    expect_decoder_cases(brennenstuhl_rcs_2044, {
            {"no key", rcs_code("0F0FF" "FFFFF" "0F"), DECODE_ABORT_EARLY, {}},
            {"two keys", rcs_code("0F0FF" "00FFF" "0F"), DECODE_ABORT_EARLY, {}},
            {"on/off pair 00", rcs_code("0F0FF" "F0FFF" "00"), DECODE_ABORT_EARLY, {}},
            {"on/off pair FF", rcs_code("0F0FF" "F0FFF" "FF"), DECODE_ABORT_EARLY, {}},
            {"a digit 1", rcs_code("1F0FF" "F0FFF" "0F"), DECODE_ABORT_EARLY, {}},
            {"an invalid pair", rcs_code("0F0FF" "F0FxF" "0F"), DECODE_ABORT_EARLY, {}},
            {"sync bit 0", "{25}eeaeae0", DECODE_ABORT_EARLY, {}},
            {"24 bits", "{24}eeaeae", DECODE_ABORT_LENGTH, {}},
            {"26 bits", "{26}eeaeaec", DECODE_ABORT_LENGTH, {}},
            {"nothing", "", DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
