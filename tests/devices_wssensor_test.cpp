// Hyundai WS SENZOR thermometer through the decoder harness. The message has
// no check, so the cases are about repeats and plausibility.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder wssensor;

namespace {

using namespace bit_code;

std::string wssensor_row(int temp_raw, unsigned battery_ok, unsigned startup, unsigned channel_bits, unsigned id)
{
    return code(uint_bits(static_cast<unsigned>(temp_raw) & 0xfff, 12) + uint_bits(battery_ok, 1)
            + uint_bits(startup, 1) + uint_bits(channel_bits, 2) + uint_bits(id, 8));
}

std::string rows(const std::string &row, unsigned count)
{
    return repeat_code(row.c_str(), count);
}

TEST(WsSensor, Messages)
{
    const std::string typical = wssensor_row(187, 1, 0, 1, 0x9c);
    const char *typical_json =
            R"({"model":"Hyundai-WSSenzor","id":156,"channel":2,"battery_ok":1,"temperature_C":18.7})";
    expect_decoder_cases(wssensor, {
            {"three rows", rows(typical, 3), 1, {typical_json}},
            {"23 rows behind a stray one", "{5}f8/" + rows(typical, 23), 1, {typical_json}},
            {"below zero, battery low, first after power-on, channel 1", rows(wssensor_row(-75, 0, 1, 0, 0x01), 3), 1,
                    {R"({"model":"Hyundai-WSSenzor","id":1,"channel":1,"battery_ok":0,"temperature_C":-7.5})"}},
            {"lowest plausible temperature", rows(wssensor_row(-500, 1, 0, 2, 0xff), 3), 1,
                    {R"({"model":"Hyundai-WSSenzor","id":255,"channel":3,"battery_ok":1,"temperature_C":-50})"}},
            {"highest plausible temperature", rows(wssensor_row(700, 1, 0, 2, 0x00), 3), 1,
                    {R"({"model":"Hyundai-WSSenzor","id":0,"channel":3,"battery_ok":1,"temperature_C":70.0})"}},
            {"below the range", rows(wssensor_row(-501, 1, 0, 2, 0xff), 3), DECODE_FAIL_SANITY, {}},
            {"above the range", rows(wssensor_row(701, 1, 0, 2, 0xff), 3), DECODE_FAIL_SANITY, {}},
            {"channel bits 11", rows(wssensor_row(187, 1, 0, 3, 0x9c), 3), DECODE_FAIL_SANITY, {}},
            {"only two rows", rows(typical, 2), DECODE_ABORT_EARLY, {}},
            {"three rows that differ", wssensor_row(187, 1, 0, 1, 0x9c) + "/" + wssensor_row(187, 1, 0, 1, 0x9d) + "/"
                            + wssensor_row(188, 1, 0, 1, 0x9c),
                    DECODE_ABORT_EARLY, {}},
            {"25-bit rows", rows(code(hex_bits(typical.substr(4)) + "1"), 3), DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
