// X10 RF and X10 Security decoders, driven through the decoder harness. The
// message sits in row 1 behind the start burst's empty row 0; the byte
// complements and parity bits were worked out by hand.
#include <gtest/gtest.h>

#include "decoder_harness.h"

extern const r_decoder X10_RF;
extern const r_decoder x10_sec;

namespace {

TEST(X10Rf, Commands)
{
    expect_decoder_cases(X10_RF, {
            {"A1 on", "/609f00ff", 1,
                    {R"({"model":"X10-RF","id":1,"channel":"A","state":"ON","data":1621033215,"mic":"PARITY"})"}},
            {"A16 on: unit bit 3 in b0", "/649b58a7", 1,
                    {R"({"model":"X10-RF","id":16,"channel":"A","state":"ON","data":1687902375,"mic":"PARITY"})"}},
            {"P1 off", "/30cf20df", 1,
                    {R"({"model":"X10-RF","id":1,"channel":"P","state":"OFF","data":818880735,"mic":"PARITY"})"}},
            {"bright", "/609f8877", 1,
                    {R"({"model":"X10-RF","id":0,"channel":"A","state":"BRI","data":1621067895,"mic":"PARITY"})"}},
            {"all lights on", "/609f906f", 1,
                    {R"({"model":"X10-RF","id":0,"channel":"A","state":"ALL LTS ON","data":1621069935,"mic":"PARITY"})"}},
            {"dim", "/609f9867", 1,
                    {R"({"model":"X10-RF","id":0,"channel":"A","state":"DIM","data":1621071975,"mic":"PARITY"})"}},
            {"all off", "/609f807f", 1,
                    {R"({"model":"X10-RF","id":0,"channel":"A","state":"ALL OFF","data":1621065855,"mic":"PARITY"})"}},
            {"unknown special command", "/609fa05f", 1,
                    {R"({"model":"X10-RF","id":0,"channel":"A","state":"UNKNOWN","data":1621074015,"mic":"PARITY"})"}},
            // a data word of 2^31 or more prints negative
            {"house code with the top bit", "/f00f00ff", 1,
                    {R"({"model":"X10-RF","id":1,"channel":"J","state":"ON","data":-267452161,"mic":"PARITY"})"}},
            {"row 0 only", "609f00ff", DECODE_ABORT_LENGTH, {}},
            {"empty row 1", "ff/", DECODE_ABORT_LENGTH, {}},
            {"b1 not the complement", "/609e00ff", DECODE_FAIL_SANITY, {}},
            {"b0 bit 0 set", "/619e00ff", DECODE_FAIL_SANITY, {}},
            {"b2 bit 0 set", "/609f01fe", DECODE_FAIL_SANITY, {}},
    });
}

TEST(X10Rf, Logs)
{
    expect_decoder_cases(X10_RF, {
            {"A1 on", "/609f00ff", 1,
                    {R"({"model":"X10-RF","id":1,"channel":"A","state":"ON","data":1621033215,"mic":"PARITY"})"},
                    {R"({"src":"x10_rf_callback","lvl":5,"msg":"id=A1 event_str=ON","num_rows":2,"codes":["{0}","{32}609f00ff"]})"}},
            {"31 bits", "{0}{31}609f00fe", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"x10_rf_callback","lvl":5,"msg":"DECODE_ABORT_LENGTH, Received message length=31"})"}},
            {"empty row 1 is not logged", "ff/", DECODE_ABORT_LENGTH, {}},
            {"b1 not the complement", "/609e00ff", DECODE_FAIL_SANITY, {},
                    {R"({"src":"x10_rf_callback","lvl":5,"msg":"DECODE_FAIL_SANITY, b0=60 b1=9e b2=00 b3=ff"})"}},
    }, 1);
}

// Device 3a/7c: b0 3a, b1 35, b4 7c with its parity bit 1.
TEST(X10Sec, Events)
{
    expect_decoder_cases(x10_sec, {
            {"door open, delayed, tamper, low battery", "{0}{41}3a3541be7c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"41","event":"DOOR/WINDOW OPEN","delay":1,"battery_ok":0,"tamper":1,"mic":"CRC"})"}},
            {"door closed, no delay", "{0}{41}3a35847b7c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"84","event":"DOOR/WINDOW CLOSED","mic":"CRC"})"}},
            {"motion keeps tamper, drops delay", "{0}{41}3a354cb37c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"4c","event":"MOTION TRIPPED","tamper":1,"mic":"CRC"})"}},
            {"motion ready", "{0}{41}3a358c737c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"8c","event":"MOTION READY","mic":"CRC"})"}},
            {"key fob arm with low battery", "{0}{41}3a3507f87c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"07","event":"KEY-FOB ARM","battery_ok":0,"mic":"CRC"})"}},
            {"lights B on: bit 6 is no tamper", "{0}{41}3a3546b97c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"46","event":"KEY-FOB LIGHTS B ON","mic":"CRC"})"}},
            {"panic", "{0}{41}3a3526d97c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"26","event":"KR18 PANIC","mic":"CRC"})"}},
            {"unknown", "{0}{41}3a3510ef7c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"10","event":"UNKNOWN","mic":"CRC"})"}},
            {"48 bits, the rest ignored", "{0}{48}3a3541be7cff", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"41","event":"DOOR/WINDOW OPEN","delay":1,"battery_ok":0,"tamper":1,"mic":"CRC"})"}},
            {"b4 with an even count needs parity 0", "{0}{41}3a35847b660", 1,
                    {R"({"model":"X10-Security","id":"3a66","code":"84","event":"DOOR/WINDOW CLOSED","mic":"CRC"})"}},
            {"parity", "{0}{41}3a3541be7c0", DECODE_FAIL_MIC, {}},
            {"40 bits", "{0}{40}3a3541be7c", DECODE_ABORT_LENGTH, {}},
            {"empty row 1", "ff/", DECODE_ABORT_LENGTH, {}},
            {"three rows", "{0}{41}3a3541be7c8/ff", DECODE_ABORT_EARLY, {}},
            {"one row", "{41}3a3541be7c8", DECODE_ABORT_EARLY, {}},
            {"b1", "{0}{41}3a3441be7c8", DECODE_FAIL_SANITY, {}},
            {"b3", "{0}{41}3a3541bf7c8", DECODE_FAIL_SANITY, {}},
    });
}

TEST(X10Sec, Logs)
{
    expect_decoder_cases(x10_sec, {
            {"panic", "{0}{41}3a3526d97c8", 1,
                    {R"({"model":"X10-Security","id":"3a7c","code":"26","event":"KR18 PANIC","mic":"CRC"})"},
                    {R"({"src":"x10_sec_callback","lvl":5,"msg":"id=3a7c code=26 event_str=KR18 PANIC","num_rows":2,"codes":["{0}","{41}3a3526d97c8"]})"}},
            {"parity, cut to the log's length", "{0}{41}3a3541be7c0", DECODE_FAIL_MIC, {},
                    {R"({"src":"x10_sec_callback","lvl":5,"msg":"DECODE_FAIL_MIC CRC Fail, b0=3a b1=35 b2=41 b3=be b4=7c b5-"})"}},
            {"40 bits", "{0}{40}3a3541be7c", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"x10_sec_callback","lvl":5,"msg":"DECODE_ABORT_LENGTH, Received message length=40"})"}},
            {"b3", "{0}{41}3a3541bf7c8", DECODE_FAIL_SANITY, {},
                    {R"({"src":"x10_sec_callback","lvl":5,"msg":"DECODE_FAIL_SANITY, b0=3a b1=35 b2=41 b3=bf"})"}},
    }, 1);
}

} // namespace
