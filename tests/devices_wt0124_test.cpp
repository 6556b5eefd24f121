// WT0124 pool thermometer through the decoder harness; the XOR check is
// worked out here bit by bit on the bit characters.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder wt1024;

namespace {

using namespace bit_code;

std::string wt0124_bits(unsigned id, unsigned temp_raw, unsigned unknown, unsigned channel, unsigned check_xor = 0,
        unsigned fixed = 0x5)
{
    std::string data = uint_bits(fixed, 4) + uint_bits(id, 8) + uint_bits(temp_raw, 12) + uint_bits(unknown, 2)
            + uint_bits(channel - 1, 2) + "1111";
    std::string check;
    for (size_t bit = 0; bit < 8; ++bit) {
        int ones = 0;
        for (size_t byte = 0; byte < 4; ++byte)
            ones += data[byte * 8 + bit] == '1';
        check += ones % 2 ? '1' : '0';
    }
    unsigned x = static_cast<unsigned>(std::stoi(check, nullptr, 2)) ^ check_xor;
    return data + uint_bits(x, 8) + "000000001";
}

std::string wt0124_code(unsigned id, unsigned temp_raw, unsigned unknown, unsigned channel, unsigned check_xor = 0,
        unsigned fixed = 0x5)
{
    return code(wt0124_bits(id, temp_raw, unknown, channel, check_xor, fixed));
}

TEST(Wt0124, Messages)
{
    const char *pool = R"({"model":"WT0124-Pool","id":60,"channel":3,"temperature_C":25.5,"mic":"CHECKSUM"})";
    expect_decoder_cases(wt1024, {
            {"pool at 25.5 C", wt0124_code(0x3c, 0xa8f, 1, 3), 1, {pool}},
            {"repeated rows give one record", repeat_code(wt0124_code(0x3c, 0xa8f, 1, 3).c_str(), 3), 1, {pool}},
            {"a corrupt row before a good one", wt0124_code(0x3c, 0xa8f, 1, 3, 0x10) + "/" + wt0124_code(0x3c, 0xa8f, 1, 3), 1,
                    {pool}},
            {"freezing point, channel 1", wt0124_code(0x01, 0x990, 0, 1), 1,
                    {R"({"model":"WT0124-Pool","id":1,"channel":1,"temperature_C":0,"mic":"CHECKSUM"})"}},
            {"lowest reading, channel 4", wt0124_code(0x00, 0x000, 3, 4), 1,
                    {R"({"model":"WT0124-Pool","id":0,"channel":4,"temperature_C":-244.8,"mic":"CHECKSUM"})"}},
            {"highest reading", wt0124_code(0xff, 0xfff, 1, 3), 1,
                    {R"({"model":"WT0124-Pool","id":255,"channel":3,"temperature_C":164.7,"mic":"CHECKSUM"})"}},
            {"check off in its lowest bit", wt0124_code(0x3c, 0xa8f, 1, 3, 0x01), DECODE_FAIL_MIC, {}},
            {"check off in its highest bit", wt0124_code(0x3c, 0xa8f, 1, 3, 0x80), DECODE_FAIL_MIC, {}},
            {"fixed nibble not 5", wt0124_code(0x3c, 0xa8f, 1, 3, 0, 0xa), DECODE_ABORT_EARLY, {}},
            {"48-bit row", code(wt0124_bits(0x3c, 0xa8f, 1, 3).substr(0, 48)), DECODE_ABORT_LENGTH, {}},
            {"50-bit row", code(wt0124_bits(0x3c, 0xa8f, 1, 3) + "1"), DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
