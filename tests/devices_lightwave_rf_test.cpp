// LightwaveRF messages, driven through the decoder harness. Messages are
// built here as the transmitter keys them (a start 1, each nibble as a 1
// and its symbol, a closing 1) and then turned into the gap bits the
// slicer reads: after each pulse but the last, 0 when a 1 follows at once
// and 1 when a 0 comes first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder lightwave_rf;

namespace {

const uint8_t SYMBOLS[16] = {0xf6, 0xee, 0xed, 0xeb, 0xde, 0xdd, 0xdb, 0xbe,
        0xbd, 0xbb, 0xb7, 0x7e, 0x7d, 0x7b, 0x77, 0x6f};

std::string keyed_bits(const std::vector<uint8_t> &nibbles, bool closing = true)
{
    std::string bits = "1";
    for (uint8_t n : nibbles)
        bits += "1" + bit_code::byte_bits({SYMBOLS[n]});
    return closing ? bits + "1" : bits;
}

std::string gap_code(const std::string &keyed)
{
    std::string gaps;
    size_t const last = keyed.rfind('1');
    for (size_t i = 0; i < last; ++i) {
        if (keyed[i] != '1')
            continue;
        gaps += keyed[i + 1] == '0' ? '1' : '0';
    }
    return bit_code::code(gaps);
}

std::string lwrf_json(int id, int channel, int command, int parameter)
{
    return R"({"model":"LightwaveRF","id":)" + std::to_string(id) + R"(,"channel":)" + std::to_string(channel)
            + R"(,"command":)" + std::to_string(command) + R"(,"parameter":)" + std::to_string(parameter) + "}";
}

TEST(LightwaveRf, Messages)
{
    // parameter 00, channel 2, on, id 6f3a21
    std::vector<uint8_t> const on = {0, 0, 2, 1, 6, 0xf, 3, 0xa, 2, 1};
    std::string const ON = lwrf_json(0x6f3a21, 2, 1, 0);
    // keyed 1 1 11110110 1 11110110 ...: the pulses before the first long
    // gaps give 00000 1 0 1, then 0000 1 0 1; worked out by hand
    std::string const on_code = gap_code(keyed_bits(on));
    EXPECT_EQ(on_code.substr(0, 7), "{71}050");
    expect_decoder_cases(lightwave_rf, {
            {"on", on_code, 1, {ON}},
            {"without the closing 1", gap_code(keyed_bits(on, false)), 1, {ON}},
            // the last symbol f6 ends in a 0 that only the closing 1 shows
            {"a last 0 lost without the closing 1", gap_code(keyed_bits({0xb, 4, 5, 0, 1, 2, 3, 4, 5, 0}, false)), 1,
                    {lwrf_json(0x123450, 5, 0, 0xb4)}},
            {"all nibbles 0", gap_code(keyed_bits(std::vector<uint8_t>(10, 0))), 1, {lwrf_json(0, 0, 0, 0)}},
            {"all nibbles 15", gap_code(keyed_bits(std::vector<uint8_t>(10, 15))), 1,
                    {lwrf_json(0xffffff, 15, 15, 0xff)}},
            {"repeats are one press", on_code + "/" + on_code + "/" + on_code, 1, {ON}},
    });
}

TEST(LightwaveRf, Rejections)
{
    std::vector<uint8_t> const on = {0, 0, 2, 1, 6, 0xf, 3, 0xa, 2, 1};
    std::string keyed = keyed_bits(on);
    std::string no_symbol = keyed;
    no_symbol.replace(1 + 4 * 9 + 1, 8, bit_code::byte_bits({0xfa})); // six 1s, yet no symbol
    std::string no_separator = keyed;
    no_separator.replace(1 + 3 * 9, 3, "011"); // the 1 before the fourth symbol moved on by one
    expect_decoder_cases(lightwave_rf, {
            {"not a symbol", gap_code(no_symbol), DECODE_ABORT_EARLY, {}},
            {"a separator missing", gap_code(no_separator), DECODE_ABORT_EARLY, {}},
            {"the start 1 missing", gap_code(keyed.substr(1)), DECODE_ABORT_EARLY, {}},
            {"a nibble missing", gap_code(keyed_bits({0, 0, 2, 1, 6, 0xf, 3, 0xa, 2})), DECODE_ABORT_EARLY, {}},
            {"two nibbles missing", gap_code(keyed_bits({0, 0, 2, 1, 6, 0xf, 3, 0xa})), DECODE_ABORT_LENGTH, {}},
            {"a nibble too many", gap_code(keyed_bits({0, 0, 2, 1, 6, 0xf, 3, 0xa, 2, 1, 1})), DECODE_ABORT_EARLY, {}},
            {"nothing", "", DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
