// Kedsum thermo-hygrometers through the decoder harness. The CRC nibble is
// worked out here by long division of the 32 message bits, followed by four
// zero bits, by x^4 + x + 1 on bit characters, apart from the decoder's
// byte-wise CRC.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

// Builds 42-bit Kedsum messages field by field, doubles or repeats them as rows and checks the
// record or the error code the decoder returns. kedsum_bits lays out the fields and takes its
// check nibble from crc_x4_x_1, rows turns the bit characters into harness code, and json wraps
// the expected fields in the constant start and end of a record. One test covers values, limits
// and refusals, the other flips single bits.
extern const r_decoder kedsum;

namespace {

using namespace bit_code;

unsigned crc_x4_x_1(const std::string &bits)
{
    // The four appended zeros make room for the remainder. With 32 message bits r has 36
    // characters, the divisor is laid on at positions 0 to 31, and the last four characters are
    // what is left.
    std::string r = bits + "0000";
    for (size_t i = 0; i + 4 < r.size(); ++i) {
        if (r[i] == '1') {
            const char *divisor = "10011";
            for (size_t j = 0; j < 5; ++j)
                r[i + j] = r[i + j] == divisor[j] ? '0' : '1';
        }
    }
    return static_cast<unsigned>(std::stoi(r.substr(r.size() - 4), nullptr, 2));
}

// Nibbles of a value, least significant first.
std::string le_nibbles(unsigned value, unsigned count)
{
    // 1637 is 0x665 and goes out as nibbles 5, 6, 6; humidity 46 is 0x2e and goes out as e, 2.
    // Nibbles above count are dropped.
    std::string bits;
    for (unsigned i = 0; i < count; ++i)
        bits += uint_bits((value >> (4 * i)) & 0xf, 4);
    return bits;
}

std::string kedsum_bits(unsigned id, unsigned battery, unsigned channel_bits, unsigned temp_raw, unsigned humidity,
        unsigned flags = 0, unsigned crc_xor = 0)
{
    std::string data = uint_bits(id, 8) + uint_bits(battery, 2) + uint_bits(channel_bits, 2) + le_nibbles(temp_raw, 3)
            + le_nibbles(humidity, 2);
    // The nibble sent is the CRC of the 32 data bits XORed with the flags, so flags and nibble
    // must be changed together. A nonzero crc_xor spoils the nibble alone.
    unsigned crc = crc_x4_x_1(data) ^ flags ^ crc_xor;
    return data + uint_bits(flags, 4) + uint_bits(crc, 4) + "00";
}

std::string rows(const std::string &bits, unsigned count = 2)
{
    return repeat_code(code(bits).c_str(), count);
}

std::string json(const char *fields)
{
    return std::string(R"({"model":"Kedsum-TH",)") + fields + R"(,"mic":"CRC"})";
}

TEST(Kedsum, Messages)
{
    // Raw temperature is tenths of a degree Fahrenheit above -90: 1637 gives 163.7 - 90 = 73.7.
    // Channel bits count from 0, so 1 is channel 2.
    const std::string typical = kedsum_bits(0x4e, 2, 1, 1637, 46);
    const std::string typical_json = json(R"("id":78,"channel":2,"temperature_F":73.7,"humidity":46)");
    expect_decoder_cases(kedsum, {
            {"two rows", rows(typical), 1, {typical_json}},
            {"six rows behind a stray one", "{3}e/" + rows(typical, 6), 1, {typical_json}},
            {"freezing, channel 1, flags set", rows(kedsum_bits(0x01, 0, 0, 1220, 100, 0xa)), 1,
                    {json(R"("id":1,"channel":1,"temperature_F":32.0,"humidity":100)")}},
            {"lowest temperature, channel 3", rows(kedsum_bits(0xff, 1, 2, 0, 0, 0x5)), 1,
                    {json(R"("id":255,"channel":3,"temperature_F":-90,"humidity":0)")}},
            {"highest temperature", rows(kedsum_bits(0x80, 3, 0, 4095, 1)), 1,
                    {json(R"("id":128,"channel":1,"temperature_F":319.5,"humidity":1)")}},
            {"a single row", rows(typical, 1), DECODE_ABORT_EARLY, {}},
            {"CRC off in one bit", rows(kedsum_bits(0x4e, 2, 1, 1637, 46, 0, 0x8)), DECODE_FAIL_MIC, {}},
            {"humidity above 100", rows(kedsum_bits(0x4e, 2, 1, 1637, 101)), DECODE_FAIL_SANITY, {}},
            {"channel bits 11", rows(kedsum_bits(0x4e, 2, 3, 1637, 46)), DECODE_FAIL_SANITY, {}},
            {"40-bit rows", rows(typical.substr(0, 40)), DECODE_ABORT_LENGTH, {}},
            {"43-bit rows", rows(typical + "0"), DECODE_ABORT_LENGTH, {}},
    });
}

// The CRC and the XORed flags cover the whole message.
TEST(Kedsum, SingleBitErrorsAreCaught)
{
    const std::string good = kedsum_bits(0x4e, 2, 1, 1637, 46);
    // Bits 40 and 41 are the closing "00", which no check covers. Flipping bit 10 turns channel
    // bits 01 into 11, a value refused with DECODE_FAIL_SANITY elsewhere, so this loop also
    // demands that the CRC is tested before the ranges.
    for (size_t i = 0; i < 40; ++i) {
        std::string bad = good;
        bad[i] = bad[i] == '1' ? '0' : '1';
        SCOPED_TRACE(i);
        EXPECT_EQ(decoder_run_code(kedsum, rows(bad).c_str()).result, DECODE_FAIL_MIC);
    }
}

} // namespace
