// LaCrosse TX29IT and TX35DTH-IT, driven through the decoder harness. Rows
// are the preamble, the sync 2d d4 and the message; the CRC-8 (polynomial
// 0x31) was computed apart from the decoder.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder lacrosse_tx29;
extern const r_decoder lacrosse_tx35;

namespace {

// id 45, temperature digits 6 1 3 (61.3 - 40), battery good, 55 %
const char *TX35 = "{88}aaaaaa2dd49b4613370f00";
const char *TX35_JSON = R"({"model":"LaCrosse-TX35DTHIT","id":45,"battery_ok":1,"newbattery":0,"temperature_C":21.3,"humidity":55,"mic":"CRC"})";

TEST(LacrosseIt, Messages)
{
    expect_decoder_cases(lacrosse_tx35, {
            {"TX35", TX35, 1, {TX35_JSON}},
            // digits 2 1 5: -18.5 C; 0x7d marks the second channel, id + 64
            {"second channel, new and low battery", "{88}aaaaaa2dd4916215fd8200", 1,
                    {R"({"model":"LaCrosse-TX35DTHIT","id":69,"battery_ok":0,"newbattery":1,"temperature_C":-18.5,"mic":"CRC"})"}},
            {"no hygrometer", "{88}aaaaaa2dd49142156a5500", 1,
                    {R"({"model":"LaCrosse-TX35DTHIT","id":5,"battery_ok":1,"newbattery":0,"temperature_C":-18.5,"mic":"CRC"})"}},
            {"every row is a record", repeat_code(TX35, 3), 3, {TX35_JSON, TX35_JSON, TX35_JSON}},
            {"the message ends with the row", "{80}aaaaaa2dd49b4613370f", 1, {TX35_JSON}},
            {"a row one bit short", "{79}aaaaaa2dd49b4613370f", DECODE_ABORT_LENGTH, {}},
            {"CRC", "{88}aaaaaa2dd49b4613370e00", 0, {}},
            {"no sync", "{88}aaaaaa2dd59b4613370f00", 0, {}},
            {"a bad row among good ones", std::string(TX35) + "/{88}aaaaaa2dd49b4613370e00/" + TX35, 2, {TX35_JSON, TX35_JSON}},
    });
    expect_decoder_cases(lacrosse_tx29, {
            {"TX29", TX35, 1,
                    {R"({"model":"LaCrosse-TX29IT","id":45,"battery_ok":1,"newbattery":0,"temperature_C":21.3,"humidity":55,"mic":"CRC"})"}},
    });
    expect_decoder_cases(lacrosse_tx29, {
            {"CRC", "{88}aaaaaa2dd49b4613370e00", 0, {},
                    {R"({"src":"lacrosse_it","lvl":5,"msg":"LaCrosse TX29/35 detected, buffer is 88 bits length, device is TX29"})",
                            R"({"src":"lacrosse_it","lvl":5,"msg":"LaCrosse TX29/35 bad CRC: calculated 0f, received 0e"})"}},
    }, 1);
}

} // namespace
