// Danfoss CFR and Proflame 2 decoders, driven through the decoder harness.
// The rows were built by a separate encoder: for the Danfoss, an
// alternating preamble, the header's first six bits and every byte as two
// 6-bit code words, with the CRC-16 (poly 0x1021, init 0; check value 31c3
// for "123456789") computed there; for the Proflame 2, each word as 1110
// and eleven Manchester-coded bits with its parity worked out there.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder danfoss_CFR;
extern const r_decoder proflame2;

namespace {

// Prefix 02, id 1234, day mode, 21.5 C in the room, 20.25 C set; 120
// preamble bits before the header and four bits after the frame.
const char *DANFOSS = "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5cb4969a939694d9593cbc";

std::string danfoss_json(const char *mode)
{
    return std::string(R"({"model":"Danfoss-CFR","id":4660,"temperature_C":21.5,"setpoint_C":20.25,"switch":")") + mode
            + R"(","mic":"CRC"})";
}

TEST(DanfossCfr, Frames)
{
    expect_decoder_cases(danfoss_CFR, {
            {"day", DANFOSS, 1, {danfoss_json("DAY")}},
            {"timer", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e54f4969a939694eacac9bc", 1, {danfoss_json("TIMER")}},
            {"night", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5d34969a939694cb64db3c", 1, {danfoss_json("NIGHT")}},
            {"mode 0", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5974969a939694cbc6ca7c", 1, {danfoss_json("ERROR")}},
            {"mode 1", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5a74969a939694e6a5997c", 1, {danfoss_json("ERROR")}},
            {"id fedc, 5.75 C, set point 0", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365c9634bb25d2c965aa596595a999d3c", 1,
                    {R"({"model":"Danfoss-CFR","id":65244,"temperature_C":5.75,"setpoint_C":0,"switch":"NIGHT","mic":"CRC"})"}},
            {"245 bits", "{245}5555555555555555555555555555546cb95391c9cb9692d35272d29b2b2790", DECODE_ABORT_LENGTH, {}},
            {"261 bits", "{261}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5cb4969a939694d9593cbfff8", DECODE_ABORT_LENGTH, {}},
            {"invalid code word", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4c0cb4969a939694d9593cbc", DECODE_FAIL_SANITY, {}},
            {"bad CRC", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4e5cb4969a939694d95933bc", DECODE_FAIL_MIC, {}},
            // a good CRC, and a prefix whose code words keep the header intact
            {"prefix 0b", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365c69c8e4e5cb4969a939694ec693c7c", DECODE_FAIL_MIC, {}},
            // a good CRC, but prefix 03 changes the header's last bits
            {"prefix 03", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3653a9c8e4e5cb4969a939694cbd19a7c", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(DanfossCfr, Logs)
{
    expect_decoder_cases(danfoss_CFR, {
            {"day", DANFOSS, 1, {danfoss_json("DAY")},
                    {R"({"src":"danfoss_cfr_callback","lvl":5,"msg":"Danfoss: Raw 6b/4b decoded","codes":"{80}02123402801540149f42"})"}},
            {"header 120 bits before the end",
                    "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa8d972a72393972d25a6a4e5a536564c", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"danfoss_cfr_callback","lvl":5,"msg":"Danfoss: short package. Header index: 130","num_rows":1,"codes":["{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa8d972a72393972d25a6a4e5a536564c"]})"}},
            {"invalid code word", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4c0cb4969a939694d9593cbc", DECODE_FAIL_SANITY, {},
                    {R"({"src":"danfoss_cfr_callback","lvl":5,"msg":"Danfoss: 6b/4b decoding error","num_rows":1,"codes":["{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365ca9c8e4c0cb4969a939694d9593cbc"]})"}},
            {"prefix 0b", "{250}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa365c69c8e4e5cb4969a939694ec693c7c", DECODE_FAIL_MIC, {},
                    {R"({"src":"danfoss_cfr_callback","lvl":5,"msg":"Danfoss: Raw 6b/4b decoded","codes":"{80}0b12340280154014c64b"})",
                            R"({"src":"danfoss_cfr_callback","lvl":5,"msg":"Danfoss: Prefix or CRC error."})"}},
    }, 1);
}

// Id 1a2b3c, command bytes 93 (pilot, light 1, thermostat, power) and bd
// (front, fan 3, aux, flame 5), check bytes 12 34.
const char *PROFLAME = "{182}e56999b966696e5aa55ba59696e9aa65b959656e5a6568";
const char *PROFLAME_JSON =
        R"({"model":"Proflame2-Remote","id":1715004,"cmd1":147,"cmd2":189,"err1":18,"err2":52,"pilot":1,"light":1,"thermostat":1,"power":1,"front":1,"fan":3,"aux":1,"flame":5,"mic":"CHECKSUM"})";

TEST(Proflame2, Words)
{
    expect_decoder_cases(proflame2, {
            {"seven words", PROFLAME, 1, {PROFLAME_JSON}},
            {"a noise bit before the first word", "{183}72b4ccdcb334b72d52add2cb4b74d532dcacb2b72d32b4", 0, {}},
            {"six words, then seven in a later row", std::string("{156}e56999b966696e5aa55ba59696e9aa65b959656") + PROFLAME,
                    1, {PROFLAME_JSON}},
            {"eight words", "{208}e56999b966696e5aa55ba59696e9aa65b959656e5a656b999996", 0, {}},
            {"ten words", "{260}e56999b966696e5aa55ba59696e9aa65b959656e5a656b95559ae55596b955696", 0, {}},
            {"parity of the third word", "{182}e56999b966696e5aa56ba59696e9aa65b959656e5a6568", 0, {}},
            {"marker set in the first word", "{182}e56996b966696e5aa55ba59696e9aa65b959656e5a6568", 0, {}},
            {"stop bit of the fifth word", "{182}e56999b966696e5aa55ba59696e9aa657959656e5a6568", 0, {}},
            {"25 bits", "{25}e56999b", 0, {}},
            {"no rows", "", 0, {}},
    });
}

} // namespace
