// KeeLoq HCS200/HCS300 decoder, driven through the decoder harness. The code
// words were laid out by hand from the field values: every field least
// significant bit first, the buttons in the order S3 S0 S1 S2.
#include <gtest/gtest.h>

#include "decoder_harness.h"

extern const r_decoder hcs200;
extern const r_decoder hcs200_fsk;

namespace {

TEST(Hcs200, CodeWords)
{
    const std::vector<decoder_case> cases = {
            {"button 2", "{12}fff{66}1e6a2c488f7b3d520", 1,
                    {R"({"model":"Microchip-HCS200","id":"ABCDEF1","battery_ok":1,"button":2,"learn":0,"repeat":0,"encrypted":"12345678"})"}},
            {"buttons 0001 are button 4, low battery, repeat", "{12}fff{66}f7b3d59180000001c", 1,
                    {R"({"model":"Microchip-HCS200","id":"0000001","battery_ok":0,"button":4,"learn":0,"repeat":1,"encrypted":"89ABCDEF"})"}},
            {"all buttons: learn mode", "{12}fff{66}f77db57b84c2a6ef4", 1,
                    {R"({"model":"Microchip-HCS200","id":"7654321","battery_ok":1,"button":15,"learn":1,"repeat":1,"encrypted":"DEADBEEF"})"}},
            {"one bit short of all ones", "{12}fff{66}fffffffffffffffe0", 1,
                    {R"({"model":"Microchip-HCS200","id":"FFFFFFF","battery_ok":1,"button":11,"learn":0,"repeat":0,"encrypted":"FFFFFFFF"})"}},
            {"all ones", "{12}fff{66}ffffffffffffffff0", DECODE_FAIL_SANITY, {}},
            {"preamble with a zero", "{12}ffe{66}1e6a2c488f7b3d520", DECODE_ABORT_EARLY, {}},
            {"65-bit code word", "{12}fff{65}1e6a2c488f7b3d520", DECODE_ABORT_LENGTH, {}},
            {"11-bit preamble", "{11}ffe{66}1e6a2c488f7b3d520", DECODE_ABORT_LENGTH, {}},
            {"code word alone", "{66}1e6a2c488f7b3d520", DECODE_ABORT_LENGTH, {}},
    };
    expect_decoder_cases(hcs200, cases);
    expect_decoder_cases(hcs200_fsk, cases);
}

TEST(Hcs200, LogsAtVerbosity2)
{
    expect_decoder_cases(hcs200, {
            {"all ones", "{12}fff{66}ffffffffffffffff0", DECODE_FAIL_SANITY, {},
                    {R"({"src":"hcs200_callback","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0xff"})"}},
            {"preamble with a zero", "{12}7ff{66}1e6a2c488f7b3d520", DECODE_ABORT_EARLY, {},
                    {R"({"src":"hcs200_callback","lvl":6,"msg":"Preamble not found"})"}},
    }, 2);
}

} // namespace
