// Fixed-code remote and sensor decoders (generic remote, alarm sensor,
// motion sensor, smoke detector), driven through the decoder harness. The
// codes are written as the slicer reads them; the comments give the bytes
// after the decoders' inversion, worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder generic_remote;
extern const r_decoder chuango;
extern const r_decoder generic_motion;
extern const r_decoder smoke_gs558;

namespace {

TEST(GenericRemote, Codes)
{
    expect_decoder_cases(generic_remote, {
            // inverted ff 00 a5: the pairs 11 11 11 11 00 00 00 00 10 10 01 01
            {"house code ff00, command a5", "{25}00ff5a8", 1,
                    {R"({"model":"Generic-Remote","id":65280,"cmd":165,"tristate":"11110000XXZZ"})"}},
            {"inverted 00 01 ff", "{25}fffe008", 1,
                    {R"({"model":"Generic-Remote","id":1,"cmd":255,"tristate":"0000000Z1111"})"}},
            {"received 00 00 is a house code of ffff", "{25}00005a8", 1,
                    {R"({"model":"Generic-Remote","id":65535,"cmd":165,"tristate":"11111111XXZZ"})"}},
            {"only row 0 is read", "{25}00ff5a8{24}0", 1,
                    {R"({"model":"Generic-Remote","id":65280,"cmd":165,"tristate":"11110000XXZZ"})"}},
            {"24 bits", "{24}00ff5a", DECODE_ABORT_LENGTH, {}},
            {"26 bits", "{26}00ff5ac", DECODE_ABORT_LENGTH, {}},
            {"sync bit 0", "{25}00ff5a0", DECODE_ABORT_LENGTH, {}},
            {"received ff ff: house code 0", "{25}ffff5a8", DECODE_ABORT_LENGTH, {}},
            {"received b2 ff: command 0", "{25}00ffff8", DECODE_ABORT_LENGTH, {}},
            {"no rows", "", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(Chuango, Codes)
{
    // inverted ed cb a0: id edcba, command 0
    const char *TEST_JSON = R"({"model":"Chuango-Security","id":974010,"cmd":"Test","cmd_id":0})";
    expect_decoder_cases(chuango, {
            {"test", "{25}12345f8", 1, {TEST_JSON}},
            {"low battery", "{25}1234528", 1,
                    {R"({"model":"Chuango-Security","id":974010,"cmd":"Low Battery","cmd_id":13})"}},
            {"alarm", "{25}12345d8", 1,
                    {R"({"model":"Chuango-Security","id":974010,"cmd":"Alarm","cmd_id":2})"}},
            {"received ff ff ef: id 1", "{25}ffffef8", 1,
                    {R"({"model":"Chuango-Security","id":1,"cmd":"Test","cmd_id":0})"}},
            {"received ff ff f0: id 0", "{25}fffff08", DECODE_ABORT_EARLY, {}},
            {"sync bit 0", "{25}12345f0", DECODE_ABORT_EARLY, {}},
            {"24 bits", "{24}12345f", DECODE_ABORT_LENGTH, {}},
            {"no rows", "", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(GenericMotion, RepeatedCodes)
{
    const char *JSON = R"({"model":"Generic-Motion","code":"12345"})";
    expect_decoder_cases(generic_motion, {
            {"three times", repeat_code("{20}12345", 3), 1, {JSON}},
            {"twice", repeat_code("{20}12345", 2), DECODE_ABORT_EARLY, {}},
            {"twice, apart", "{20}12345{20}54321{20}12345", DECODE_ABORT_EARLY, {}},
            {"b1 and b2 zero", repeat_code("{20}a0000", 3), DECODE_ABORT_EARLY, {}},
            {"b1 and b2 all ones", repeat_code("{20}fffff", 3), DECODE_ABORT_EARLY, {}},
            {"b1 and b2 all ones but the last bit", repeat_code("{20}afffe", 3), 1,
                    {R"({"model":"Generic-Motion","code":"afffe"})"}},
            {"the first qualifying row", repeat_code("{20}a0000", 3) + repeat_code("{20}12345", 3), 1, {JSON}},
            {"21 bits", repeat_code("{21}123450", 3), DECODE_ABORT_EARLY, {}},
    });
}

// id 0x1234, unit 5: after inversion and bit reversal of each byte
// 85 46 02, sent as 5e 9d bf.
TEST(SmokeGs558, Codes)
{
    const char *CODE = "{24}5e9dbf";
    const char *JSON = R"({"model":"Smoke-GS558","id":4660,"unit":5,"learn":0,"code":"024685"})";
    const char *LEARN = "{32}aaaaaaaa"; // 55 55 55 55 after inversion
    expect_decoder_cases(smoke_gs558, {
            {"three repeats", repeat_code(CODE, 3), 1, {JSON}},
            {"trailing zero bits are cut", std::string(CODE) + "{26}5e9dbfc" + "{27}5e9dbfe", 1, {JSON}},
            {"one learning burst", std::string(LEARN) + repeat_code(CODE, 3), 1, {JSON}},
            {"two learning bursts", std::string(LEARN) + LEARN + repeat_code(CODE, 3), 1,
                    {R"({"model":"Smoke-GS558","id":4660,"unit":5,"learn":1,"code":"024685"})"}},
            {"two rows", repeat_code(CODE, 2), DECODE_ABORT_EARLY, {}},
            {"three rows, two repeats", std::string(LEARN) + repeat_code(CODE, 2), DECODE_ABORT_EARLY, {}},
            {"33 bits", repeat_code("{33}5e9dbf000", 3), DECODE_ABORT_LENGTH, {}},
            {"id 0", repeat_code("{24}5fffff", 3), DECODE_FAIL_SANITY, {}},
            {"id 7fff", repeat_code("{24}58000f", 3), DECODE_FAIL_SANITY, {}},
    });
}

} // namespace
