// Oil tank level sensor decoders, driven through the decoder harness. The
// messages are built from their fields, Manchester coded behind their raw
// sync words here, with the CRCs from the bit_rows.h references.
#include <gtest/gtest.h>

#include <string>

#include "bit_rows.h"
#include "decoder_harness.h"

extern const r_decoder oil_smart;
extern const r_decoder oil_standard;
extern const r_decoder oil_standard_ask;
extern const r_decoder oil_watchman;
extern const r_decoder oil_watchman_advanced;

namespace {

void append(bit_row &row, const bit_row &more)
{
    row.bits.insert(row.bits.end(), more.bits.begin(), more.bits.end());
}

TEST(OilReference, Crc8ReferenceGivesTheCataloguedCheckValue)
{
    // CRC-8/MAXIM-DOW: polynomial 0x31 reflected, init 0
    EXPECT_EQ(crc8_reflected_reference({'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x31, 0), 0xA1);
}

// ---- SMART -----------------------------------------------------------------

byte_vector smart_message(uint8_t depth, uint8_t first = 0x55)
{
    byte_vector d = {first, 0x58, 0x12, 0xAB, 0x3C, 0x4D, depth};
    d.push_back(crc8_reflected_reference(d, 0x31, 0));
    return d;
}

bit_row smart_bits(const byte_vector &d)
{
    return bit_row{}.add({0x55, 0x58}).add_manchester(d);
}

std::string smart_json(int depth)
{
    return R"({"model":"Oil-Ultrasonic","id":4779,"depth_cm":)" + std::to_string(depth)
            + R"(,"unknown_1":60,"unknown_2":77,"mic":"CRC"})";
}

TEST(OilSmart, Messages)
{
    bit_row twice = smart_bits(smart_message(120));
    append(twice, bit_row{}.add(0xF, 4));
    append(twice, smart_bits(smart_message(121)));
    byte_vector bad = smart_message(120);
    bad[6] ^= 0x01;
    byte_vector no_preamble = smart_message(120, 0x54);
    no_preamble[7] = crc8_reflected_reference(byte_vector(no_preamble.begin(), no_preamble.begin() + 7), 0x31, 0);

    expect_decoder_cases(oil_smart, {
            {"one message", smart_bits(smart_message(120)).code(), 1, {smart_json(120)}},
            {"two in one row", twice.code(), 2, {smart_json(120), smart_json(121)}},
            {"after noise", bit_row{}.add(0x3A7, 10).add({0x55, 0x58}).add_manchester(smart_message(7)).code(), 1, {smart_json(7)}},
            {"one Manchester pair short", smart_bits(smart_message(120)).code().replace(0, 5, "{143}"), DECODE_FAIL_OTHER, {}},
            {"sync too near the end", bit_row{}.add({0x55, 0x58}).add(0xAAAA, 16).code(), DECODE_FAIL_OTHER, {}},
    });
    // a failed check ends that candidate without a record
    expect_decoder_cases(oil_smart, {
            {"CRC", smart_bits(bad).code(), DECODE_FAIL_OTHER, {},
                    {R"({"src":"oil_smart_decode","lvl":6,"msg":"CRC8 fail"})"}},
            {"preamble inside the data", smart_bits(no_preamble).code(), DECODE_FAIL_OTHER, {},
                    {R"({"src":"oil_smart_decode","lvl":6,"msg":"Couldn't find preamble"})"}},
    }, 2);
}

// ---- STANDARD --------------------------------------------------------------

// The last two sync bits are the first Manchester pair: 01 (a 1 bit) for
// sync 55 5d, 10 (a 0 bit) for 55 62.
bit_row standard_bits(const byte_vector &d, unsigned count)
{
    bool first = d[0] & 0x80;
    bit_row row = bit_row{}.add(first ? 0x555D >> 2 : 0x5562 >> 2, 14);
    row.add_manchester(d, count);
    return row;
}

std::string standard_json(const char *id, int flags, int alarm, int countdown, int depth)
{
    return std::string(R"({"model":"Oil-SonicStd","id":)") + id + R"(,"flags":)" + std::to_string(flags) + R"(,"alarm":)"
            + std::to_string(alarm) + R"(,"binding_countdown":)" + std::to_string(countdown) + R"(,"depth_cm":)"
            + std::to_string(depth) + "}";
}

TEST(OilStandard, Messages)
{
    const byte_vector depth = {0x9A, 0xBC, 0x02, 0x2C};   // the ninth depth bit set: 300 cm
    const byte_vector binding = {0x9A, 0xBC, 0x09, 0x11}; // binding, alarm
    const byte_vector sync_b = {0x1A, 0xBC, 0x00, 0x50};
    // the flags leave out the depth and alarm bits
    const std::string depth_json = standard_json("39612", 0, 0, 0, 300);
    // 31 good pairs and one without a transition, in a row long enough
    bit_row short_data = standard_bits(depth, 31).add(0, 2).add(0xAAAA, 16);

    expect_decoder_cases(oil_standard, {
            {"32 bits", standard_bits(depth, 32).code(), 1, {depth_json}},
            {"binding", standard_bits(binding, 32).code(), 1, {standard_json("39612", 1, 1, 17, 0)}},
            {"the second sync", standard_bits(sync_b, 32).code(), 1, {standard_json("6844", 0, 0, 0, 80)}},
            {"40 bits, last byte 1", standard_bits({0x9A, 0xBC, 0x02, 0x2C, 0x01}, 40).code(), 1, {depth_json}},
            {"40 bits, last byte 2", standard_bits({0x9A, 0xBC, 0x02, 0x2C, 0x02}, 40).code(), DECODE_FAIL_OTHER, {}},
            {"33 bits, the last a 1", standard_bits({0x9A, 0xBC, 0x02, 0x2C, 0x80}, 33).code(), DECODE_FAIL_OTHER, {}},
            {"41 bits", standard_bits({0x9A, 0xBC, 0x02, 0x2C, 0x00, 0x00}, 41).code(), DECODE_FAIL_OTHER, {}},
            {"31 bits", short_data.code(), DECODE_FAIL_OTHER, {}},
    });
    expect_decoder_cases(oil_standard_ask, {
            {"the OOK variant", standard_bits(depth, 32).code(), 1, {depth_json}},
    });
}

// ---- Watchman --------------------------------------------------------------

byte_vector watchman_message(uint8_t flags, uint8_t d5, uint8_t d6, uint8_t first = 0x00)
{
    byte_vector d = {first, 0x12, 0x34, 0x56, flags, d5, d6};
    d.push_back(crc8_reflected_reference(d, 0x31, 0));
    return d;
}

// 111000, the data, two bits repeating the last data bit
bit_row watchman_bits(const byte_vector &d, int postamble = -1)
{
    int last = postamble < 0 ? d[7] & 1 : postamble;
    return bit_row{}.add(0x38, 6).add_manchester(d).add(last ? 3 : 0, 2);
}

std::string watchman_json(const std::string &id, int flags, int t, const char *temp, int countdown, int depth)
{
    return R"({"model":"Oil-SonicSmart","id":)" + id + R"(,"flags":)" + std::to_string(flags) + R"(,"maybetemp":)"
            + std::to_string(t) + R"(,"temperature_C":)" + temp + R"(,"binding_countdown":)" + std::to_string(countdown)
            + R"(,"depth_cm":)" + std::to_string(depth) + "}";
}

TEST(OilWatchman, Messages)
{
    // t = 20 (15 C) above the top depth bits 01, then 0x2c: 300 cm
    byte_vector m = watchman_message(0x02, 0x51, 0x2C);
    byte_vector binding = watchman_message(0x03, 0x51, 0x2C);
    byte_vector cold = watchman_message(0x02, 0xA0, 0x10, 0x80); // t = 40: -18.3 C; id with bit 31
    byte_vector bad = m;
    bad[7] ^= 0x01;
    bit_row two = watchman_bits(m);
    append(two, bit_row{}.add(0x5, 3));
    append(two, watchman_bits(binding));

    expect_decoder_cases(oil_watchman, {
            {"depth", watchman_bits(m).code(), 1, {watchman_json("1193046", 2, 20, "15.0", 0, 300)}},
            {"binding", watchman_bits(binding).code(), 1, {watchman_json("1193046", 3, 20, "15.0", 44, 0)}},
            {"below zero", watchman_bits(cold).code(), 1,
                    {watchman_json(std::to_string(static_cast<int32_t>(0x80123456u)), 2, 40, "-18.3333", 0, 16)}},
            {"two in one row", two.code(), 2,
                    {watchman_json("1193046", 2, 20, "15.0", 0, 300), watchman_json("1193046", 3, 20, "15.0", 44, 0)}},
            {"wrong postamble", watchman_bits(m, !(m[7] & 1)).code(), DECODE_FAIL_OTHER, {}},
            {"bad CRC", watchman_bits(bad).code(), DECODE_FAIL_OTHER, {}},
            {"one bit short", watchman_bits(m).code().replace(0, 5, "{135}"), DECODE_FAIL_OTHER, {}},
    });
}

// ---- Watchman Advanced -----------------------------------------------------

byte_vector advanced_message(uint8_t temperature, uint8_t depth)
{
    byte_vector d = {0x0E, 0x04, 0x01, 0x01, 0xE2, 0x40, 0x00, temperature, 0x00, 0x00, depth, 0, 0, 0, 0, 0, 0};
    return append_be16(d, crc16_reference(d, 0x8005, 0));
}

bit_row advanced_bits(const byte_vector &d)
{
    return bit_row{}.add({0xAA, 0xAA, 0xAA, 0x2D, 0xD4}).add(d);
}

std::string advanced_json(const char *temperature, int depth)
{
    return std::string(R"({"model":"Oil-SonicAdv","id":123456,"temperature_C":)") + temperature + R"(,"depth_cm":)"
            + std::to_string(depth) + R"(,"mic":"CRC"})";
}

TEST(OilWatchmanAdvanced, Messages)
{
    byte_vector bad = advanced_message(77, 50);
    bad[10] ^= 0x01;
    bit_row good_then_bad = advanced_bits(advanced_message(77, 50));
    append(good_then_bad, advanced_bits(bad));
    bit_row two = advanced_bits(advanced_message(77, 50));
    append(two, bit_row{}.add(0, 7));
    append(two, advanced_bits(advanced_message(71, 49)));

    expect_decoder_cases(oil_watchman_advanced, {
            {"77 is 2.0 C", advanced_bits(advanced_message(77, 50)).code(), 1, {advanced_json("2.0", 50)}},
            {"71 is 0 C, truncated toward zero", advanced_bits(advanced_message(71, 50)).code(), 1, {advanced_json("0", 50)}},
            {"50 is -11 C", advanced_bits(advanced_message(50, 50)).code(), 1, {advanced_json("-11", 50)}},
            {"two frames", two.code(), 2, {advanced_json("2.0", 50), advanced_json("0", 49)}},
            // records already handed on count, not the failure after them
            {"a good frame, then a corrupted one", good_then_bad.code(), 1, {advanced_json("2.0", 50)}},
            {"a corrupted frame", advanced_bits(bad).code(), DECODE_FAIL_MIC, {}},
            {"a frame cut off", advanced_bits(advanced_message(77, 50)).code().replace(0, 5, "{191}"), DECODE_ABORT_LENGTH, {}},
            {"no sync", bit_row{}.add(0, 8).add(advanced_message(77, 50)).add(0, 64).code(), DECODE_FAIL_OTHER, {}},
    });
}

} // namespace
