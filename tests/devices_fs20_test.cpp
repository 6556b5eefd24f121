// ELV FS20 messages, driven through the decoder harness. Messages are built
// here bit by bit: twelve 0s and a 1, then each byte with its even parity
// bit, the sum (plus 6) last, as the gaps read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder fs20;

namespace {

std::string with_parity(uint8_t byte)
{
    std::string bits = bit_code::byte_bits({byte});
    int ones = 0;
    for (char c : bits)
        ones += c == '1';
    return bits + (ones % 2 ? "1" : "0");
}

// The bits of a message over `bytes` (house code, address, command and any
// extension), with the sum appended.
std::string fs20_bits(const std::vector<uint8_t> &bytes, unsigned preamble = 12)
{
    std::string bits(preamble, '0');
    bits += '1';
    unsigned sum = 6;
    for (uint8_t b : bytes) {
        bits += with_parity(b);
        sum += b;
    }
    return bits + with_parity(static_cast<uint8_t>(sum));
}

std::string fs20_code(const std::vector<uint8_t> &bytes)
{
    return bit_code::code(fs20_bits(bytes));
}

std::string fs20_json(const std::string &rest)
{
    return R"({"model":"ELV-FS20",)" + rest + R"(,"mic":"CHECKSUM"})";
}

TEST(Fs20, Messages)
{
    // 12 34 05 00, sum 6 + 0x12 + 0x34 + 5 = 0x51; parity bits 0 1 0 0 1,
    // worked out by hand
    std::string const off = fs20_code({0x12, 0x34, 0x05, 0x00});
    EXPECT_EQ(off, "{58}000890d20a0028c");
    std::string const OFF = fs20_json(R"("id":4660,"address":5,"cmd":0,"command":"off")");
    std::string const on_bits = fs20_bits({0x12, 0x34, 0x05, 0x11});
    std::string const ON = fs20_json(R"("id":4660,"address":5,"cmd":17,"command":"on")");
    expect_decoder_cases(fs20, {
            {"off", off, 1, {OFF}},
            {"on at the last level", bit_code::code(on_bits), 1, {ON}},
            {"dim 6%", fs20_code({0x12, 0x34, 0x05, 0x01}), 1,
                    {fs20_json(R"("id":4660,"address":5,"cmd":1,"command":"dim 6%")")}},
            {"dim 100%, highest house code and address", fs20_code({0xff, 0xff, 0xff, 0x10}), 1,
                    {fs20_json(R"("id":65535,"address":255,"cmd":16,"command":"dim 100%")")}},
            {"toggle, lowest house code and address", fs20_code({0x00, 0x00, 0x00, 0x12}), 1,
                    {fs20_json(R"("id":0,"address":0,"cmd":18,"command":"toggle")")}},
            {"on for a time: the extension byte", fs20_code({0x12, 0x34, 0x05, 0x39, 0x2a}), 1,
                    {fs20_json(R"("id":4660,"address":5,"cmd":57,"command":"on for timer","ext":42)")}},
            {"flags above the action", fs20_code({0x12, 0x34, 0x05, 0xd1}), 1,
                    {fs20_json(R"("id":4660,"address":5,"cmd":209,"command":"on")")}},
            {"an action without a name", fs20_code({0x12, 0x34, 0x05, 0x1c}), 1,
                    {fs20_json(R"("id":4660,"address":5,"cmd":28)")}},
            {"the last parity bit lost in the closing gap", bit_code::code(on_bits.substr(0, on_bits.size() - 1)), 1, {ON}},
            {"a closing 0", bit_code::code(on_bits + "0"), 1, {ON}},
            {"four 0s of the preamble lost", bit_code::code(fs20_bits({0x12, 0x34, 0x05, 0x11}, 8)), 1, {ON}},
            {"three repeats are one command", off + "/" + off + "/" + off, 1, {OFF}},
            {"off and on in one package", off + "/" + bit_code::code(on_bits), 2, {OFF, ON}},
    });
}

TEST(Fs20, Rejections)
{
    std::string bits = fs20_bits({0x12, 0x34, 0x05, 0x11});
    std::string sum_off = bits;
    sum_off[13 + 4 * 9 + 7] = sum_off[13 + 4 * 9 + 7] == '1' ? '0' : '1'; // the sum's last bit
    sum_off[13 + 4 * 9 + 8] = sum_off[13 + 4 * 9 + 8] == '1' ? '0' : '1'; // and its parity
    std::string parity_off = bits;
    parity_off[13 + 2 * 9 + 8] = parity_off[13 + 2 * 9 + 8] == '1' ? '0' : '1'; // the address's parity
    // 6 + 0x12 + 0x34 + 0x05 + 0x11 = 0x62
    expect_decoder_cases(fs20, {
            {"sum off by one", bit_code::code(sum_off), DECODE_FAIL_MIC, {},
                    {R"({"src":"fs20_parse_row","lvl":5,"msg":"checksum 63, expected 62"})"}},
            {"parity error", bit_code::code(parity_off), DECODE_FAIL_MIC, {},
                    {R"({"src":"fs20_parse_row","lvl":5,"msg":"parity error in byte 2"})"}},
            {"no synchronisation", bit_code::code(bits.substr(13)), DECODE_ABORT_EARLY, {}},
            {"the sum cut short", bit_code::code(bits.substr(0, bits.size() - 2)), DECODE_ABORT_LENGTH, {}},
            {"the extension missing", bit_code::code(fs20_bits({0x12, 0x34, 0x05, 0x39})), DECODE_ABORT_LENGTH, {}},
            {"nothing", "", DECODE_ABORT_LENGTH, {}},
    }, 1);
}

} // namespace
