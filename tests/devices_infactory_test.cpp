// inFactory thermo-hygrometers through the decoder harness. The CRC nibble
// is worked out here by long division of the 36 message bits by x^4 + x + 1
// on bit characters, apart from the decoder's byte-wise CRC.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

// Builds 40-bit sensor rows from field values, with a CRC nibble worked out independently, and
// checks how the decoder reads or refuses them. infactory_bits lays out the fields and calls
// remainder_x4_x_1 for the nibble; infactory_code turns the bits into a row code and repeats it.
// Field values can thus change freely while the CRC stays right, unless a case spoils it through
// crc_xor.
extern const r_decoder infactory;

namespace {

using namespace bit_code;

struct infactory_fields {
    unsigned id;
    unsigned flags; // U B x x
    unsigned temp_raw;
    unsigned bcd_humidity;
    unsigned low_nibble; // x x C C
};

// Returns the remainder of the bits as given, with no zeros appended. For 10000 the one division
// step leaves 00011, so the result is 3. At least four characters are needed.
unsigned remainder_x4_x_1(const std::string &bits)
{
    std::string r = bits;
    // Stops four short of the end, so the five-bit divisor always fits and the last four
    // characters are left as the remainder.
    for (size_t i = 0; i + 4 < r.size(); ++i) {
        if (r[i] == '1') {
            const char *divisor = "10011";
            for (size_t j = 0; j < 5; ++j)
                r[i + j] = r[i + j] == divisor[j] ? '0' : '1';
        }
    }
    return static_cast<unsigned>(std::stoi(r.substr(r.size() - 4), nullptr, 2));
}

std::string infactory_bits(const infactory_fields &f, unsigned crc_xor = 0)
{
    std::string id = uint_bits(f.id, 8);
    std::string flags = uint_bits(f.flags, 4);
    std::string th = uint_bits(f.temp_raw, 12) + uint_bits(f.bcd_humidity, 8);
    std::string low = uint_bits(f.low_nibble, 4);
    // The CRC is taken with the low nibble in the place that the CRC itself has in the sent row.
    // Using the sent order here would give another remainder.
    unsigned crc = remainder_x4_x_1(id + low + flags + th) ^ crc_xor;
    return id + uint_bits(crc, 4) + flags + th + low;
}

// Two rows by default, since a single one ends in DECODE_ABORT_EARLY.
std::string infactory_code(const infactory_fields &f, unsigned repeats = 2, unsigned crc_xor = 0)
{
    return repeat_code(code(infactory_bits(f, crc_xor)).c_str(), repeats);
}

std::string json(const char *fields)
{
    return std::string(R"({"model":"inFactory-TH",)") + fields + R"(,"mic":"CRC"})";
}

TEST(Infactory, Messages)
{
    // Temperature is in tenths with an offset of 900: 1625 gives 72.5 F, 0 gives -90 and 4095
    // gives 319.5.
    const infactory_fields typical{0xb2, 0x0, 1625, 0x55, 0x2};
    const std::string typical_json =
            json(R"("id":178,"channel":2,"battery_ok":1,"temperature_F":72.5,"humidity":55)");
    // Humidity is BCD, but a tens digit of a is accepted for 100: a0 passes, a1 would be 101, and
    // 5a has no valid units digit. The channel is the low two bits, so d still means channel 1.
    expect_decoder_cases(infactory, {
            {"two rows", infactory_code(typical), 1, {typical_json}},
            {"six rows behind a stray one", "{9}ff8/" + infactory_code(typical, 6), 1, {typical_json}},
            {"battery low, unknown bit, 100 %, channel 3", infactory_code({0x07, 0xc, 500, 0xa0, 0x3}), 1,
                    {json(R"("id":7,"channel":3,"battery_ok":0,"temperature_F":-40,"humidity":100)")}},
            {"lowest temperature, other bits beside the channel", infactory_code({0xff, 0x3, 0, 0x00, 0xd}), 1,
                    {json(R"("id":255,"channel":1,"battery_ok":1,"temperature_F":-90,"humidity":0)")}},
            {"highest temperature", infactory_code({0x00, 0x0, 4095, 0x99, 0x1}), 1,
                    {json(R"("id":0,"channel":1,"battery_ok":1,"temperature_F":319.5,"humidity":99)")}},
            {"a single row", infactory_code(typical, 1), DECODE_ABORT_EARLY, {}},
            {"CRC off in one bit", infactory_code(typical, 2, 0x1), DECODE_FAIL_MIC, {}},
            {"humidity not BCD", infactory_code({0xb2, 0x0, 1625, 0x5a, 0x2}), DECODE_FAIL_SANITY, {}},
            {"humidity above 100", infactory_code({0xb2, 0x0, 1625, 0xa1, 0x2}), DECODE_FAIL_SANITY, {}},
            {"channel 0", infactory_code({0xb2, 0x0, 1625, 0x55, 0x0}), DECODE_FAIL_SANITY, {}},
            {"41-bit rows", repeat_code(code(infactory_bits(typical) + "0").c_str(), 2), DECODE_ABORT_LENGTH, {}},
    });
}

// The CRC covers every bit of the row, the check nibble included.
TEST(Infactory, SingleBitErrorsAreCaught)
{
    const std::string good = infactory_bits({0xb2, 0x0, 1625, 0x55, 0x2});
    // Both rows carry the same flipped bit, so they agree and only the CRC can reject them. Some
    // flips also make channel 0 or a non-BCD humidity; expecting DECODE_FAIL_MIC for those too
    // requires the CRC check to come before the range checks.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = bad[i] == '1' ? '0' : '1';
        SCOPED_TRACE(i);
        std::string row = code(bad);
        EXPECT_EQ(decoder_run_code(infactory, repeat_code(row.c_str(), 2).c_str()).result, DECODE_FAIL_MIC);
    }
}

} // namespace
