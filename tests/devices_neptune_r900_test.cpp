// Neptune R900 decoder, driven through the decoder harness. The 104 message
// bits are turned into base-6 symbols here, five bits each, and every digit
// into its code word with two bits set, as the endpoint sends them.
#include <gtest/gtest.h>

#include <string>

#include "bit_rows.h"
#include "decoder_harness.h"

extern const r_decoder neptune_r900;

namespace {

const byte_vector R900_PREAMBLE = {0x55, 0x55, 0x55, 0xA9, 0x66, 0x69, 0x65};
const unsigned DIGIT_CODE[6] = {0x3, 0x5, 0x6, 0xC, 0xA, 0x9};

// The 21 coded bytes of 13 message bytes (and a 105th bit of 0).
byte_vector r900_payload(const byte_vector &r)
{
    bit_row bits = bit_row{}.add(r).add(0, 1);
    byte_vector out;
    for (size_t k = 0; k < 21; ++k) {
        unsigned symbol = 0;
        for (size_t b = 5 * k; b < 5 * k + 5; ++b)
            symbol = (symbol << 1) | bits.bits[b];
        out.push_back(static_cast<uint8_t>((DIGIT_CODE[symbol / 6] << 4) | DIGIT_CODE[symbol % 6]));
    }
    return out;
}

std::string r900_row(const byte_vector &r, unsigned lead = 0)
{
    return bit_row{}.add(0, lead).add(R900_PREAMBLE).add(r900_payload(r)).code();
}

TEST(NeptuneR900, Messages)
{
    // id 0x9c8b7a6d, unknown 0x42, then 101 (unkn2), 011 (nouse), 10
    // (backflow), consumption 0x0186a0, 010 (unkn3), 110 (leak), 01
    // (leaknow), extra bits 0xabcdef
    const byte_vector r = {0x9C, 0x8B, 0x7A, 0x6D, 0x42, 0xAE, 0x01, 0x86, 0xA0, 0x59, 0xAB, 0xCD, 0xEF};
    const std::string json = R"({"model":"Neptune-R900","id":-1668580755,"unkn1":66,"unkn2":5,"nouse":3,"backflow":2,)"
                             R"("consumption":100000,"unkn3":2,"leak":6,"leaknow":1,"extra":"abcdef"})";
    std::string row = r900_row(r);
    ASSERT_EQ(row.substr(0, 5), "{224}");
    byte_vector payload = r900_payload(r);
    byte_vector bad = payload;
    bad[20] = static_cast<uint8_t>((bad[20] & 0xF0) | 0x7); // three bits set
    // the first symbols as 0x35 (digits 0 and 1: symbol 1) and 0x99 (digits
    // 5 and 5: symbol 35, of which only 00011 is kept)
    byte_vector edge = payload;
    edge[0] = 0x35;
    edge[1] = 0x99;
    const std::string edge_json = R"({"model":"Neptune-R900","id":)" + std::to_string((0x08 << 24) | (0xCB << 16) | (0x7A << 8) | 0x6D)
            + R"(,"unkn1":66,"unkn2":5,"nouse":3,"backflow":2,"consumption":100000,"unkn3":2,"leak":6,"leaknow":1,"extra":"abcdef"})";

    expect_decoder_cases(neptune_r900, {
            {"preamble at bit 0", row, 1, {json}},
            {"preamble at bit 300", r900_row(r, 300), 1, {json}},
            {"one bit short", row.replace(0, 5, "{223}"), DECODE_ABORT_LENGTH, {}},
            {"no preamble", bit_row{}.add(0, 56).add(payload).add(0, 100).code(), DECODE_ABORT_LENGTH, {}},
            {"a code word with three bits", bit_row{}.add(R900_PREAMBLE).add(bad).code(), DECODE_ABORT_EARLY, {}},
            {"symbols 1 and 35", bit_row{}.add(R900_PREAMBLE).add(edge).code(), 1, {edge_json}},
            {"two rows", r900_row(r) + "/" + r900_row(r), DECODE_ABORT_LENGTH, {}},
    });
    expect_decoder_cases(neptune_r900, {
            {"logged", r900_row(r, 4), 1, {json},
                    {R"({"src":"neptune_r900_decode","lvl":5,"msg":"Neptune R900 detected, buffer is 228 bits length"})"}},
    }, 1);
}

} // namespace
