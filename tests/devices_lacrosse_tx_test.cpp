// LaCrosse TX temperature and humidity sensors, driven through the decoder
// harness. Messages are written here as their eleven hex nibbles: 0a header,
// type, seven address bits and the parity bit, three BCD digits, the first
// two digits again, and the low nibble of the sum of the ten nibbles.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder lacrossetx;

namespace {

// "{44}" and the ten nibbles with their sum appended.
std::string tx_code(const std::string &ten_nibbles)
{
    static const char digits[] = "0123456789abcdef";
    int sum = 0;
    for (char c : ten_nibbles)
        sum += std::stoi(std::string(1, c), nullptr, 16);
    return "{44}" + ten_nibbles + digits[sum % 16];
}

// Address 42 (0101010) with parity bit 1, 71.5 - 50 = 21.5 C; the sum
// 0+a+0+5+5+7+1+5+7+1 = 41 ends in 9, worked out by hand.
const char *TEMP_CODE = "{44}0a055715719";
const char *TEMP_JSON = R"({"model":"LaCrosse-TX","id":42,"temperature_C":21.5,"mic":"CHECKSUM"})";

TEST(LacrosseTx, Messages)
{
    EXPECT_EQ(tx_code("0a05571571"), TEMP_CODE);
    expect_decoder_cases(lacrossetx, {
            {"temperature", TEMP_CODE, 1, {TEMP_JSON}},
            {"humidity, tenths digit ignored", tx_code("0ae5445745"), 1,
                    {R"({"model":"LaCrosse-TX","id":42,"humidity":45,"mic":"CHECKSUM"})"}},
            {"lowest temperature", tx_code("0a0fe00000"), 1,
                    {R"({"model":"LaCrosse-TX","id":127,"temperature_C":-50,"mic":"CHECKSUM"})"}},
            {"highest temperature", tx_code("0a00099999"), 1,
                    {R"({"model":"LaCrosse-TX","id":0,"temperature_C":49.9,"mic":"CHECKSUM"})"}},
            {"just below zero", tx_code("0a03149949"), 1,
                    {R"({"model":"LaCrosse-TX","id":24,"temperature_C":-0.1,"mic":"CHECKSUM"})"}},
            {"humidity 99", tx_code("0ae0199999"), 1,
                    {R"({"model":"LaCrosse-TX","id":0,"humidity":99,"mic":"CHECKSUM"})"}},
            {"humidity 0", tx_code("0ae1000000"), 1,
                    {R"({"model":"LaCrosse-TX","id":8,"humidity":0,"mic":"CHECKSUM"})"}},
            {"temperature and humidity in one package", std::string(TEMP_CODE) + "/" + tx_code("0ae5445745"), 2,
                    {TEMP_JSON, R"({"model":"LaCrosse-TX","id":42,"humidity":45,"mic":"CHECKSUM"})"}},
            {"a repeat is one reading", std::string(TEMP_CODE) + "/" + TEMP_CODE, 1, {TEMP_JSON}},
            {"good row after a bad one", "{44}0a055715718/" + std::string(TEMP_CODE), 1, {TEMP_JSON}},
    });
}

TEST(LacrosseTx, Rejections)
{
    expect_decoder_cases(lacrossetx, {
            {"checksum off", "{44}0a05571571a", DECODE_FAIL_MIC, {},
                    {R"({"src":"lacrosse_tx_message","lvl":5,"msg":"checksum a, expected 9"})"}},
            {"repeated digits differ", tx_code("0a05571581"), DECODE_FAIL_MIC, {},
                    {R"({"src":"lacrosse_tx_message","lvl":5,"msg":"repeated digits differ","codes":"{44}0a05571581a"})"}},
            {"digit 0xa", tx_code("0a055a15a1"), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx_message","lvl":5,"msg":"reading is no decimal number","codes":"{44}0a055a15a1f"})"}},
            {"other header", tx_code("0b05571571"), DECODE_ABORT_EARLY, {}},
            {"message type 1", tx_code("0a15571571"), DECODE_ABORT_EARLY, {}},
            {"43 bits", "{43}0a055715718", DECODE_ABORT_LENGTH, {}},
            {"45 bits", "{45}0a0557157190", DECODE_ABORT_LENGTH, {}},
            {"empty", "", DECODE_ABORT_LENGTH, {}},
    }, 1);
}

} // namespace
