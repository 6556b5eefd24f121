// Maverick decoders, driven through the decoder harness. The ET-73x rows
// are Manchester pairs of the decoded messages; the check words of the
// ET-73x and XR-30 were computed apart from the decoders as the session id
// XOR the LFSR digest (generator 0x8810, keys 0xdd38 and 0x0d42) of the
// flags and temperatures.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder maverick_et73;
extern const r_decoder maverick_et73x;
extern const r_decoder maverick_xr30;

namespace {

TEST(MaverickEt73, Messages)
{
    expect_decoder_cases(maverick_et73, {
            {"-0.1 C and 1.0 C", repeat_code("{48}5afff00a0000", 3), 1,
                    {R"({"model":"Maverick-ET73","id":90,"temperature_1_C":-0.1,"temperature_2_C":1.0})"}},
            {"20.0 C and 40.0 C", repeat_code("{48}5a0c81900000", 4), 1,
                    {R"({"model":"Maverick-ET73","id":90,"temperature_1_C":20.0,"temperature_2_C":40.0})"}},
            {"49 bits", repeat_code("{49}5afff00a00000", 3), DECODE_ABORT_LENGTH, {}},
            {"only two copies", repeat_code("{48}5afff00a0000", 2), DECODE_ABORT_EARLY, {}},
            {"all zeros", repeat_code("{48}000000000000", 3), DECODE_ABORT_EARLY, {}},
            {"all ones", repeat_code("{48}ffffffff0000", 3), DECODE_ABORT_EARLY, {}},
    });
}

TEST(MaverickEt73x, Messages)
{
    expect_decoder_cases(maverick_et73x, {
            // flags 2, raw 557 and 632, session 0x1234
            {"default", "{104}55666aa66a6596956a9659a996", 1,
                    {R"({"model":"Maverick-ET73x","id":4660,"status":"default","temperature_1_C":25.0,"temperature_2_C":100.0})"}},
            // raw 532 and 1023 while pairing
            {"init, 0 and 491 C", "{104}55666a956a99a5555559a956a5", 1,
                    {R"({"model":"Maverick-ET73x","id":4660,"status":"init","temperature_1_C":0,"temperature_2_C":491.0})"}},
            {"unknown flags, -532 C", "{104}55666aa5aaaaaaaaaa69a6aa96", 1,
                    {R"({"model":"Maverick-ET73x","id":48879,"status":"unknown","temperature_1_C":-532,"temperature_2_C":-532})"}},
            {"103 bits", "{103}55666aa66a6596956a9659a996", DECODE_ABORT_LENGTH, {}},
            {"two rows", "{104}55666aa66a6596956a9659a996/{104}55666aa66a6596956a9659a996", DECODE_ABORT_EARLY, {}},
            {"other prefix", "{104}55666ba66a6596956a9659a996", DECODE_ABORT_EARLY, {}},
            // a pair 00 in the middle stops the Manchester decoding short
            {"broken pair", "{104}55666aa66a6596956a0659a996", DECODE_FAIL_SANITY, {}},
    });
    expect_decoder_cases(maverick_et73x, {
            {"diagnostic", "{104}55666aa66a6596956a9659a996", 1,
                    {R"({"model":"Maverick-ET73x","id":4660,"status":"default","temperature_1_C":25.0,"temperature_2_C":100.0})"},
                    {R"({"src":"maverick_et73x_callback","lvl":5,"msg":"pre fa8, flags 2, t1 557, t2 632, digest 6d16, chk_data 28b678, digest xor'ed: 1234"})"}},
    }, 1);
}

TEST(MaverickXr30, Messages)
{
    expect_decoder_cases(maverick_xr30, {
            {"default", "{104}aaaaaaaad391d39108b678beab", 1,
                    {R"({"model":"Maverick-XR30","id":17185,"status":"default","temperature_1_C":25.0,"temperature_2_C":100.0})"}},
            // a lost first bit: the row starts 0x55 and is read from bit 7
            {"init, read from bit 7", "{104}55555555a723a722b0a7fe35e4", 1,
                    {R"({"model":"Maverick-XR30","id":17185,"status":"init","temperature_1_C":0,"temperature_2_C":491.0})"}},
            {"unknown flags", "{104}aaaaaaaad391d391900000f60d", 1,
                    {R"({"model":"Maverick-XR30","id":48879,"status":"unknown","temperature_1_C":-532,"temperature_2_C":-532})"}},
            {"first byte 0x5a", "{104}5aaaaaaad391d39108b678beab", DECODE_ABORT_EARLY, {}},
            {"sync", "{104}aaaaaaaad391d39008b678beab", DECODE_ABORT_EARLY, {}},
            {"105 bits", "{105}aaaaaaaad391d39108b678beab0", DECODE_ABORT_LENGTH, {}},
            {"two rows", "{104}aaaaaaaad391d39108b678beab/{104}aaaaaaaad391d39108b678beab", DECODE_ABORT_EARLY, {}},
    });
    expect_decoder_cases(maverick_xr30, {
            {"diagnostic", "{104}aaaaaaaad391d39108b678beab", 1,
                    {R"({"model":"Maverick-XR30","id":17185,"status":"default","temperature_1_C":25.0,"temperature_2_C":100.0})"},
                    {R"({"src":"maverick_xr30_callback","lvl":5,"msg":"sync d391d391, flags 0, t1 557, t2 632, digest beab, chk_data 08b678, digest xor'ed: 4321"})"}},
    }, 1);
}

} // namespace
