// RadioHead ASK and Sensible Living decoders, driven through the decoder
// harness. The rows were built by a separate encoder: the preamble, then
// each byte as two 4-to-6 symbols sent least significant bit first, with
// the CRC-16/X-25 computed there (check value 906e for "123456789").
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder radiohead_ask;
extern const r_decoder sensible_living;

namespace {

// to ff, from 01, id 02, flags 00, payload "Hi!"
const char *HI = "{160}55555551cdb192cbb1cb32b2c6b15a9c9c35a3a5";
const char *HI_JSON =
        R"({"model":"RadioHead-ASK","len":3,"to":255,"from":1,"id":2,"flags":0,"payload":[72,105,33],"mic":"CRC"})";

TEST(RadioheadAsk, Messages)
{
    expect_decoder_cases(radiohead_ask, {
            {"three payload bytes", HI, 1, {HI_JSON}},
            // payload 48 69 0c: the last symbol ends in two low bits, which
            // the slicer leaves off the row
            {"last symbol's low bits lost", "{158}55555551cdb192cbb1cb32b2c6b15a9b15aaac5c", 1,
                    {R"({"model":"RadioHead-ASK","len":3,"to":255,"from":1,"id":2,"flags":0,"payload":[72,105,12],"mic":"CRC"})"}},
            {"a message in row 1 is not read", std::string("{7}00") + "/" + HI, DECODE_ABORT_EARLY, {}},
            {"empty payload", "{124}55555551cdb0eb1cb32b2ab1a4daa99", DECODE_FAIL_SANITY, {}},
            {"bad CRC", "{160}55555551cdb192cbb1cb32b2c6b15a9c9c3663a5", DECODE_FAIL_MIC, {}},
            {"bit error in a symbol", "{160}55555551cdb192cbf1cb32b2c6b15a9c9c35a3a5", DECODE_FAIL_SANITY, {}},
            {"row ends at the preamble", "{40}55555551cd", DECODE_FAIL_MIC, {}},
            {"no preamble", "{160}0", DECODE_ABORT_EARLY, {}},
    });
}

TEST(RadioheadAsk, Logs)
{
    expect_decoder_cases(radiohead_ask, {
            {"length byte 1", "{112}55555551cdb1cb2cb2cb2cb2cb2c", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"radiohead_ask_extract","lvl":6,"msg":"message too short to contain crc"})"}},
            {"length byte 61", "{112}55555551cda8db2cb2cb2cb2cb2c", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"radiohead_ask_extract","lvl":6,"msg":"message too long: 61"})"}},
            {"bad CRC", "{160}55555551cdb192cbb1cb32b2c6b15a9c9c3663a5", DECODE_FAIL_MIC, {},
                    {R"({"src":"radiohead_ask_extract","lvl":5,"msg":"CRC error: 7BD4 != 7BD5"})"}},
            {"bit error in a symbol", "{160}55555551cdb192cbf1cb32b2c6b15a9c9c35a3a5", DECODE_FAIL_SANITY, {},
                    {R"({"src":"radiohead_ask_extract","lvl":5,"msg":"Error on 6to4 decoding high nibble: F"})"}},
            // nothing follows, so the longest message is checked: 58 zero bytes
            {"row ends at the preamble", "{40}55555551cd", DECODE_FAIL_MIC, {},
                    {R"({"src":"radiohead_ask_extract","lvl":5,"msg":"CRC error: 9198 != 0000"})"}},
            {"no preamble", "{160}0", DECODE_ABORT_EARLY, {},
                    {R"({"src":"radiohead_ask_extract","lvl":6,"msg":"preamble not found"})"}},
    }, 2);
}

TEST(SensibleLiving, Messages)
{
    expect_decoder_cases(sensible_living, {
            // house 12, module 3456, type 01, 2 sensors, no alarms, value 0123, 300 x 10 mV
            {"moisture reading", "{196}55555551cdb0d732a9a996b1cb32b2cb1ccaab1cc95b0e96a", 1,
                    {R"({"model":"SensibleLiving-Moisture","house_id":18,"module_id":13398,"sensor_type":1,"sensor_count":2,"alarms":0,"sensor_value":291,"battery_mV":3000,"mic":"CRC"})"}},
            // a good 12-byte message would leave the battery reading unsent
            {"12-byte message", "{184}55555551cdb15732a9a996b1cb32b2cb1ccaab1c99998b", DECODE_ABORT_LENGTH, {}},
            {"RadioHead message of 10 bytes", HI, DECODE_ABORT_LENGTH, {}},
            {"bad CRC", "{160}55555551cdb192cbb1cb32b2c6b15a9c9c3663a5", DECODE_FAIL_MIC, {}},
    });
}

} // namespace
