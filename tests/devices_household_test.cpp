// Household thermometers (Ambient Weather F007TH, Inkbird ITH-20R, ThermoPro
// TP11 and TP12), driven through the decoder harness. The LFSR digests
// (F007TH: generator 0x98, key 0x3e, XOR 0x64; ThermoPro: generator 0x51,
// key 0x04, bytes from the last and bits from the lowest) and the Inkbird
// CRC-16 (reflected 0xa001, init 0x86f4) were computed apart from the
// decoders.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

// Feeds hand-assembled rows to four thermometer decoders and compares records, result codes and,
// for some cases, log lines. Each decoder has a valid message with its expected record as a
// baseline; the other rows change a value, the length, the number of copies or the check. The rows
// are literals with their digests already in them, so changing a data byte means computing a new
// digest, or the case would test the check instead.
extern const r_decoder ambient_weather;
extern const r_decoder inkbird_ith20r;
extern const r_decoder thermopro_tp11;
extern const r_decoder thermopro_tp12;

namespace {

// Rows: filler, the sync byte 01 and the message 45 ...: house code 0x5a,
// channel 2, 72.5 F, 55 %.
const char *F007TH_JSON = R"({"model":"Ambientweather-F007TH","id":90,"channel":2,"battery_ok":1,"temperature_F":72.5,"humidity":55,"mic":"CRC"})";

// The raw temperature is the low 12 bits of bytes 2 and 3, in tenths of a degree with an offset of
// 400: 1465 holds 465, or 1125, giving 72.5 F. The top nibble of byte 2 has the battery flag
// first, then the channel less one, so f means battery low and channel 8.
TEST(AmbientWeatherF007th, Messages)
{
    // A failed copy must not end the search, neither within a row nor across rows. 070a is 1802,
    // or 140.2 F, just past the accepted maximum of 140.0, and 65 is humidity 101. With 71 bits
    // the message lacks its last bit and the result is 0, not an error code.
    expect_decoder_cases(ambient_weather, {
            {"72.5 F", "{72}aaaa01455a14653752", 1, {F007TH_JSON}},
            {"0.0 F, channel 8, battery low", "{72}aaaa01455af1906460", 1,
                    {R"({"model":"Ambientweather-F007TH","id":90,"channel":8,"battery_ok":0,"temperature_F":0,"humidity":100,"mic":"CRC"})"}},
            {"140.0 F", "{72}aaaa01455a070800db", 1,
                    {R"({"model":"Ambientweather-F007TH","id":90,"channel":1,"battery_ok":1,"temperature_F":140.0,"humidity":0,"mic":"CRC"})"}},
            {"-40.0 F", "{72}aaaa01455a0000009a", 1,
                    {R"({"model":"Ambientweather-F007TH","id":90,"channel":1,"battery_ok":1,"temperature_F":-40,"humidity":0,"mic":"CRC"})"}},
            // the sync caught a bit late: fd 45
            {"late sync", "{72}aaaafd455a14653752", 1, {F007TH_JSON}},
            {"two copies make one record", "{128}aaaa01455a1465375201455a14653752", 1, {F007TH_JSON}},
            {"a bad copy, then a good one", "{128}aaaa01455a1465375301455a14653752", 1, {F007TH_JSON}},
            {"second row", "{72}aaaa01455a14653753/{72}aaaa01455a14653752", 1, {F007TH_JSON}},
            {"140.2 F", "{72}aaaa01455a070a005d", DECODE_FAIL_SANITY, {}},
            {"humidity 101", "{72}aaaa01455a03e865c9", DECODE_FAIL_SANITY, {}},
            {"check", "{72}aaaa01455a14653753", DECODE_FAIL_MIC, {}},
            {"the row ends a bit early", "{71}aaaa01455a14653752", 0, {}},
            {"no sync", "{72}aaaa03455a14653752", 0, {}},
    });
    // Runs two of the failing rows again with verbosity 1 to compare the log lines. Temperature is
    // logged as its raw value, before offset and scale.
    expect_decoder_cases(ambient_weather, {
            {"check", "{72}aaaa01455a14653753", DECODE_FAIL_MIC, {},
                    {R"({"src":"ambient_weather_decode","lvl":5,"msg":"Checksum error, expected: 53 calculated: 52","codes":"{48}455a14653753"})"}},
            {"140.2 F", "{72}aaaa01455a070a005d", DECODE_FAIL_SANITY, {},
                    {R"({"src":"ambient_weather_decode","lvl":5,"msg":"Temperature failed sanity check 0x70a","codes":"{48}455a070a005d"})"}},
    }, 1);
}

// Preamble, then sensor 1, battery 87 %, id 0x1234, 23.5 C, -5.2 C, 45.6 %.
const std::string INKBIRD_FRAME = "00000000010000573412eb00ccffc801d98800";
// Values are little-endian: 3412 is 0x1234, or 4660, eb00 is 235 tenths, and ccff is 0xffcc, which
// is -52 as a signed number, so -5.2. The CRC d988 reads as 0x88d9.
const char *INKBIRD_JSON = R"({"model":"Inkbird-ITH20R","id":4660,"battery":87,"sensor_num":1,"mic":"CRC",)"
                           R"("temperature_C":23.5,"temperature_2_C":-5.2,"humidity":45.6})";

TEST(InkbirdIth20r, Messages)
{
    // The preamble ends after 40 or 48 bits. A 192-bit row with the longer one leaves 144 bits,
    // exactly the 18 bytes up to the CRC, and is still refused; one more bit is enough. The
    // 186-bit row leaves 146 but fails on its total length.
    expect_decoder_cases(inkbird_ith20r, {
            {"frame", "{192}aaaaaa2dd4" + INKBIRD_FRAME, 1, {INKBIRD_JSON}},
            // 145 bits after the preamble hold the CRC and a bit of byte 18
            {"145 bits", "{193}aaaaaaaa2dd4" + INKBIRD_FRAME, 1, {INKBIRD_JSON}},
            {"144 bits", "{192}aaaaaaaa2dd4" + INKBIRD_FRAME, DECODE_ABORT_LENGTH, {}},
            {"186 bits", "{186}aaaaaa2dd4" + INKBIRD_FRAME, DECODE_ABORT_LENGTH, {}},
            {"two rows", "{192}aaaaaa2dd4" + INKBIRD_FRAME + "/{192}aaaaaa2dd4" + INKBIRD_FRAME, DECODE_ABORT_LENGTH, {}},
            {"no preamble", "{192}aaaaaa2dd5" + INKBIRD_FRAME, DECODE_FAIL_SANITY, {}},
            {"CRC", "{192}aaaaaa2dd400000000010000573412eb00ccffc801d98900", DECODE_FAIL_MIC, {}},
    });
    // At verbosity 2 the level 6 lines appear as well. The CRC line shows the computed value first
    // and the received one second. The j delimiter is needed because that message ends in a
    // parenthesis followed by a quote.
    expect_decoder_cases(inkbird_ith20r, {
            {"144 bits", "{192}aaaaaaaa2dd4" + INKBIRD_FRAME, DECODE_ABORT_LENGTH, {},
                    {R"({"src":"inkbird_ith20r_callback","lvl":6,"msg":"start_pos=48 len=144"})",
                            R"({"src":"inkbird_ith20r_callback","lvl":5,"msg":"144 too short"})"}},
            {"CRC", "{192}aaaaaa2dd400000000010000573412eb00ccffc801d98900", DECODE_FAIL_MIC, {},
                    {R"({"src":"inkbird_ith20r_callback","lvl":6,"msg":"start_pos=40 len=152"})",
                            R"({"src":"inkbird_ith20r_callback","lvl":6,"msg":"CRC 0x88D9 = 0x89D9"})",
                            R"j({"src":"inkbird_ith20r_callback","lvl":5,"msg":"CRC check failed (0x88D9 != 0x89D9)"})j"}},
    }, 2);
}

// id 0xabc, 23.5 C
const char *TP11_JSON = R"({"model":"Thermopro-TP11","id":2748,"temperature_C":23.5,"mic":"CRC"})";

TEST(ThermoproTp11, Messages)
{
    // Three hex digits of id, three of temperature, then the digest. Temperature is in tenths with
    // an offset of 200: 1b3 is 435, so 23.5 C, and 000 is -20.0 C. Rows may have 32 or 33 bits.
    // All zeros would pass the digest, so they need a rejection of their own.
    expect_decoder_cases(thermopro_tp11, {
            {"23.5 C", repeat_code("{32}abc1b34f", 2), 1, {TP11_JSON}},
            {"33 bits", repeat_code("{33}abc1b34f0", 2), 1, {TP11_JSON}},
            {"-20.0 C", repeat_code("{32}abc00034", 3), 1,
                    {R"({"model":"Thermopro-TP11","id":2748,"temperature_C":-20,"mic":"CRC"})"}},
            {"34 bits", repeat_code("{34}abc1b34f0", 2), DECODE_ABORT_LENGTH, {}},
            {"one copy", "{32}abc1b34f", DECODE_ABORT_EARLY, {}},
            {"digest", repeat_code("{32}abc1b34e", 2), DECODE_FAIL_MIC, {}},
            // zero bytes carry a zero digest
            {"all zeros", repeat_code("{32}00000000", 2), DECODE_FAIL_SANITY, {}},
    });
}

// id 0x5a, food 23.5 C, barbecue 100.0 C
const char *TP12_JSON = R"({"model":"Thermopro-TP12","id":90,"temperature_1_C":23.5,"temperature_2_C":100.0,"mic":"CRC"})";

// The two 12-bit temperatures share byte 2 for their high nibbles: b3 14 b0 gives 1b3 and 4b0, or
// 435 and 1200. Less 200 and in tenths, that is 23.5 C and 100.0 C.
TEST(ThermoproTp12, Messages)
{
    // The last hex digit holds just bit 41. Changing it from 0 to 8 leaves the 40 message bits,
    // digest included, as they were.
    const char *row = "{41}5ab314b0600";
    const char *other = "{41}5bb314b0600";
    // Copies are compared on the first 40 bits, yet a row of 40 bits is itself too short. The
    // number of copies needed depends on the number of rows, so adding a stray row to a case can
    // change its result.
    expect_decoder_cases(thermopro_tp12, {
            {"two copies", repeat_code(row, 2), 1, {TP12_JSON}},
            {"40-bit prefix repeated, a differing last bit", std::string(row) + "{41}5ab314b0608", 1, {TP12_JSON}},
            // six rows or more need five copies
            {"six rows, five copies", repeat_code(row, 5) + other, 1, {TP12_JSON}},
            {"six rows, four copies", repeat_code(row, 4) + repeat_code(other, 2), DECODE_ABORT_EARLY, {}},
            {"five rows, two copies suffice", "{41}5bb314b0600{41}5cb314b0600{41}5db314b0600" + repeat_code(row, 2), 1, {TP12_JSON}},
            {"40 bits", repeat_code("{40}5ab314b060", 2), DECODE_ABORT_LENGTH, {}},
            {"digest", repeat_code("{41}5ab314b0610", 2), DECODE_FAIL_MIC, {}},
            {"all zeros", repeat_code("{41}00000000000", 2), DECODE_ABORT_EARLY, {}},
    });
}

} // namespace
