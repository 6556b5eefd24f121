// Simple thermometer decoders and the template decoder, driven through the
// decoder harness with hand-built test codes. Check values were computed
// apart from the decoders, from the message layouts.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "decoder_harness.h"
#include "decoder_util.h"

// These declarations stay outside the unnamed namespace below: inside it they would name other
// objects, private to this translation unit, and fail to link.
extern const r_decoder rubicson;
extern const r_decoder nexus;
extern const r_decoder prologue;
extern const r_decoder lacrosse_tx141x;
extern const r_decoder new_template;

namespace {

// Split as 5a 9 0d7 f d8: id 0x5a = 90, battery bit 1 and channel bits 01 + 1 = 2, temperature
// 0x0d7 = 215 tenths, the fixed 0xf, then the CRC. The Nexus table reuses this string, so a change
// here alters both tests.
const std::string RUBICSON_21_5 = repeat_code("{36}5a90d7fd8", 3);
const char *RUBICSON_21_5_JSON =
        R"({"model":"Rubicson-Temperature","id":90,"channel":2,"battery_ok":1,"temperature_C":21.5,"mic":"CRC"})";

TEST(Rubicson, Messages)
{
    // 0xfcb in the negative row is 12-bit two's complement: 0xfcb - 0x1000 = -53, so -5.3 C. Three
    // equal rows ending in d9 get as far as the CRC, while a single one beside two good copies
    // already fails the repeat count.
    expect_decoder_cases(rubicson, {
            {"valid", RUBICSON_21_5, 1, {RUBICSON_21_5_JSON}},
            {"negative temperature", repeat_code("{36}812fcbf12", 3), 1,
                    {R"({"model":"Rubicson-Temperature","id":129,"channel":3,"battery_ok":0,"temperature_C":-5.3,"mic":"CRC"})"}},
            {"38-bit rows still fit", repeat_code("{38}5a90d7fd80", 3), 1, {RUBICSON_21_5_JSON}},
            {"39-bit rows", repeat_code("{39}5a90d7fd80", 3), DECODE_ABORT_LENGTH, {}},
            {"only two copies", repeat_code("{36}5a90d7fd8", 2) + "{36}5a90d7fd9", DECODE_ABORT_EARLY, {}},
            {"fixed nibble not 0xf", repeat_code("{36}5a90d7ed8", 3), DECODE_ABORT_EARLY, {}},
            {"CRC off by one bit", repeat_code("{36}5a90d7fd9", 3), DECODE_FAIL_MIC, {}},
    });
}

// Nexus rows share the Rubicson length and fixed nibble but carry humidity where Rubicson has its
// CRC. A message whose Rubicson CRC holds must be turned down, or one transmission would be
// reported by both decoders.
TEST(Nexus, Messages)
{
    const char *th = R"({"model":"Nexus-TH","id":60,"channel":1,"battery_ok":1,"temperature_C":23.4,"humidity":55})";
    // 3c 8 0ea f 37 gives id 60, battery bit 1, channel 0 + 1, 0x0ea = 234 for 23.4 C and humidity
    // 0x37 = 55. A humidity byte of 0 changes the model name and drops the key.
    expect_decoder_cases(nexus, {
            {"with humidity", repeat_code("{36}3c80eaf37", 3), 1, {th}},
            {"humidity 0 is a thermometer only", repeat_code("{36}c82f81f00", 3), 1,
                    {R"({"model":"Nexus-T","id":200,"channel":3,"battery_ok":0,"temperature_C":-12.7})"}},
            {"37-bit rows still fit", repeat_code("{37}3c80eaf370", 3), 1, {th}},
            {"38-bit rows", repeat_code("{38}3c80eaf370", 3), DECODE_ABORT_LENGTH, {}},
            {"only two copies", repeat_code("{36}3c80eaf37", 2), DECODE_ABORT_EARLY, {}},
            {"fixed nibble not 0xf", repeat_code("{36}3c80eae37", 3), DECODE_ABORT_EARLY, {}},
            {"all ones", repeat_code("{36}ff80fffff", 3), DECODE_ABORT_EARLY, {}},
            {"Rubicson CRC holds", RUBICSON_21_5, DECODE_ABORT_EARLY, {}},
    });
}

TEST(Prologue, Messages)
{
    // Split as 9 4b 9 0c4 30: subtype, id 0x4b = 75, flags, temperature 0x0c4 = 196 tenths,
    // humidity 0x30 = 48. The flag nibble holds battery, button and two channel bits, so 0110 in
    // the 0xcc row is battery 0, button 1, channel 2 + 1 = 3.
    const std::string msg = repeat_code("{36}94b90c430", 4);
    const char *json =
            R"({"model":"Prologue-TH","subtype":9,"id":75,"channel":2,"battery_ok":1,"temperature_C":19.6,"humidity":48,"button":0})";
    expect_decoder_cases(prologue, {
            {"with humidity", msg, 1, {json}},
            {"humidity 0xcc left out", repeat_code("{36}5a36fe0cc", 4), 1,
                    {R"({"model":"Prologue-TH","subtype":5,"id":163,"channel":3,"battery_ok":0,"temperature_C":-3.2,"button":1})"}},
            {"37-bit rows still fit", repeat_code("{37}94b90c4300", 4), 1, {json}},
            {"38-bit rows", repeat_code("{38}94b90c4300", 4), DECODE_ABORT_LENGTH, {}},
            {"only three copies", repeat_code("{36}94b90c430", 3), DECODE_ABORT_EARLY, {}},
            {"first row a 4-bit burst", "{4}a" + msg, DECODE_ABORT_EARLY, {}},
            {"first row of 8 bits", "{8}ff" + msg, DECODE_ABORT_EARLY, {}},
            {"first row of 9 bits is no burst", "{9}ff8" + msg, 1, {json}},
            {"sensor type 7", repeat_code("{36}74b90c430", 4), DECODE_FAIL_SANITY, {}},
    });
}

// Codes carry the bits as sliced, that is inverted.
TEST(LacrosseTx141, TemperatureHumidityBv2)
{
    // Inverted, this is 7e 12 d3 2d 19: id 0x7e = 126, battery bit 0 for good, test bit 0, channel
    // 01. The temperature 0x2d3 = 723 is stored with an offset of 500, so (723 - 500) / 10 = 22.3
    // C. Humidity 0x2d = 45 and the digest follow.
    const char *row40 = "{40}81ed2cd2e6";
    const char *row41 = "{41}81ed2cd2e68";
    const char *json =
            R"({"model":"LaCrosse-TX141THBv2","id":126,"channel":1,"battery_ok":1,"temperature_C":22.3,"humidity":45,"test":"No","mic":"CRC"})";
    // The row limits are probed on both sides: twelve rows pass and thirteen do not, four copies
    // are enough among five rows but not among six. Tables that expect log records pass 1 as the
    // last argument.
    expect_decoder_cases(lacrosse_tx141x, {
            {"valid", repeat_code(row40, 3), 1, {json}},
            {"41 bits, battery low, test pressed", repeat_code("{41}811e569b988", 4), 1,
                    {R"({"model":"LaCrosse-TX141THBv2","id":126,"channel":2,"battery_ok":0,"temperature_C":-7.5,"humidity":100,"test":"Yes","mic":"CRC"})"}},
            {"41 bits in 12 rows", repeat_code(row41, 12), 1, {json}},
            {"41 bits in 13 rows", repeat_code(row41, 13), DECODE_ABORT_LENGTH, {}},
            {"42 bits", repeat_code("{42}81ed2cd2e6c", 3), DECODE_ABORT_LENGTH, {}},
            {"single row", row40, DECODE_ABORT_LENGTH, {}},
            {"4 copies in 5 rows", repeat_code(row40, 4) + "{32}d27d57ff", 1, {json}},
            // six rows or more need five copies
            {"4 copies in 6 rows", repeat_code(row40, 4) + repeat_code("{32}d27d57ff", 2), DECODE_ABORT_LENGTH, {}},
            {"digest off by one bit", repeat_code("{40}81ed2cd2f6", 3), DECODE_FAIL_MIC, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"Checksum digest TX141TH failed"})"}},
            {"humidity 101", repeat_code("{40}81ed2c9a58", 3), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"data error, id: 126, humidity:101, temp:22.300000"})"}},
            {"humidity 0", repeat_code("{40}81ed2cff7a", 3), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"data error, id: 126, humidity:0, temp:22.300000"})"}},
    }, 1);
}

TEST(LacrosseTx141, TemperatureVariantsByLength)
{
    // d27d57ff inverts to 2d 82 a8 00. Its set top flag bit gives battery_ok 1, while in the
    // 40-bit rows a set bit means a low battery, so the sense of the bit depends on the row
    // length.
    const char *bv2 =
            R"({"model":"LaCrosse-TX141Bv2","id":45,"channel":1,"temperature_C":25.1,"battery_ok":1,"test":"No"})";
    // The temperature limits are probed just outside: 0x05f = 95 gives (95 - 500) / 10 = -40.5 C,
    // and 0x76d = 1901 gives 140.1 C.
    expect_decoder_cases(lacrosse_tx141x, {
            {"32 bits", repeat_code("{32}d27d57ff", 3), 1,
                    {R"({"model":"LaCrosse-TX141B","id":45,"temperature_C":18.0,"battery_ok":1,"test":"No"})"}},
            {"33 bits", repeat_code("{33}d29d57ff8", 3), 1,
                    {R"({"model":"LaCrosse-TX141Bv3","id":45,"channel":2,"battery_ok":0,"temperature_C":18.0,"test":"Yes"})"}},
            {"37 bits", repeat_code("{37}d26d10fff8", 3), 1, {bv2}},
            {"39 bits", repeat_code("{39}d26d10fffe", 3), 1, {bv2}},
            {"id 0", repeat_code("{37}ff6d10fff8", 3), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"data error, id: 0, humidity:0, temp:25.100000"})"}},
            {"below -40 C", repeat_code("{36}d24fa0fff", 3), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"data error, id: 45, humidity:0, temp:-40.500000"})"}},
            {"above 140 C", repeat_code("{37}d26892fff8", 3), DECODE_FAIL_SANITY, {},
                    {R"({"src":"lacrosse_tx141x_decode","lvl":5,"msg":"data error, id: 45, humidity:0, temp:140.100000"})"}},
    }, 1);
}

TEST(LacrosseTx141, WeatherStation64Bit)
{
    // Inverted, the first row is 0b a5 c1 11 2d f0 43 08: leading bits 00001, the 19-bit id
    // 0x3a5c1 = 239041, a flag nibble, a subtype nibble, two 12-bit values and the CRC. Subtype 1
    // reads 0x2df as (735 - 500) / 10 = 23.5 C and 0x043 as 67 %; subtype 2 reads 0x07b as 12.3
    // km/h and 0x10e as 270 degrees.
    expect_decoder_cases(lacrosse_tx141x, {
            {"temperature and humidity", repeat_code("{64}f45a3eeed20fbcf7", 2), 1,
                    {R"({"model":"LaCrosse-TX141W","id":239041,"channel":1,"battery_ok":1,"temperature_C":23.5,"humidity":67,"test":0,"mic":"CRC"})"}},
            {"wind", repeat_code("{64}f45a3e1df84ef199", 2), 1,
                    {R"({"model":"LaCrosse-TX141W","id":239041,"channel":2,"battery_ok":0,"wind_avg_km_h":12.3,"wind_dir_deg":270,"test":1,"mic":"CRC"})"}},
            {"unknown subtype 3", repeat_code("{64}f45a3eecf84ef15b", 2), DECODE_FAIL_OTHER, {},
                    {R"({"src":"lacrosse_tx141w_decode","lvl":5,"msg":"unknown subtype: 3"})"}},
            {"CRC off by one bit", repeat_code("{64}f45a3eeed20fbcf3", 2), DECODE_FAIL_MIC, {}},
            {"wrong leading bits", repeat_code("{64}ec5a3eeed20fbca7", 2), DECODE_ABORT_EARLY, {}},
    }, 1);
}

TEST(NewTemplate, Messages)
{
    // The check byte is the XOR of the three before it: 0x42 ^ 0x12 ^ 0x34 = 0x64. The data 0x1234
    // prints as 4660.
    expect_decoder_cases(new_template, {
            {"valid", repeat_code("{32}42123464", 2), 1,
                    {R"({"model":"Template","id":66,"data":4660,"mic":"CHECKSUM"})"}},
            {"checksum off by one bit", repeat_code("{32}42123465", 2), DECODE_FAIL_MIC, {}},
            {"33-bit rows", repeat_code("{33}421234640", 2), DECODE_ABORT_LENGTH, {}},
            {"single row", "{32}42123464", DECODE_ABORT_EARLY, {}},
    });
}

// The harness's own contract checks must fire, or every decoder table
// would silently miss unlisted keys and miscounted results.
int emit_unlisted_key(r_decoder *decoder, bitbuffer * /*bits*/)
{
    // One record and a return value of 1 agree, which leaves the key outside the field list as the
    // only broken rule.
    decoder_output_data(decoder, data_make("model", "", VT_STRING, "X", "extra", "", VT_INT, 1, nullptr));
    return 1;
}

int claim_two_emit_one(r_decoder *decoder, bitbuffer * /*bits*/)
{
    decoder_output_data(decoder, data_make("model", "", VT_STRING, "X", nullptr));
    return 2;
}

TEST(DecoderHarness, FlagsContractViolations)
{
    constexpr const char *fields[] = {"model", nullptr};
    r_decoder def{};
    def.name = "harness probe";
    def.fields = fields;

    def.decode_cb = &emit_unlisted_key;
    // Passes only if the statement raises exactly one non-fatal failure holding this text, so each
    // probe callback must break a single rule.
    EXPECT_NONFATAL_FAILURE(decoder_run_code(def, "{8}00"), "key \"extra\" is missing from the field list");

    def.decode_cb = &claim_two_emit_one;
    EXPECT_NONFATAL_FAILURE(decoder_run_code(def, "{8}00"), "returned 2 but emitted 1 records");
}

TEST(ThermometerDefinitions, TableWalk)
{
    const r_decoder *defs[] = {&rubicson, &prologue, &nexus, &lacrosse_tx141x, &new_template};
    const std::set<unsigned> line_codes = {OOK_MC_ZEROBIT, OOK_PCM, OOK_PPM, OOK_PWM, OOK_PIWM_RAW, OOK_DMC,
            OOK_MC_OSV1, OOK_PIWM_DC, OOK_NRZS, FSK_PCM, FSK_PWM, FSK_MC_ZEROBIT};
    std::set<std::string> names;
    for (const r_decoder *d : defs) {
        // Asserted before use: the trace and the std::string built from the name both need a
        // pointer that is not null.
        ASSERT_NE(d->name, nullptr);
        SCOPED_TRACE(d->name);
        EXPECT_NE(d->name[0], '\0');
        EXPECT_TRUE(names.insert(d->name).second) << "duplicate name";
        EXPECT_NE(d->decode_cb, nullptr);
        EXPECT_EQ(line_codes.count(d->modulation), 1u);
        EXPECT_GT(d->short_us, 0);
        EXPECT_GT(d->long_us, 0);
        EXPECT_GT(d->reset_us, 0);
        EXPECT_GT(d->gap_us, 0);

        ASSERT_NE(d->fields, nullptr);
        ASSERT_NE(d->fields[0], nullptr);
        EXPECT_STREQ(d->fields[0], "model");
        std::set<std::string> keys;
        unsigned n = 0;
        // The index is tested before the entry, so at most 64 entries are read. Reaching 64 means
        // that no null entry was found among them.
        for (; n < 64 && d->fields[n]; ++n)
            EXPECT_TRUE(keys.insert(d->fields[n]).second) << "duplicate field " << d->fields[n];
        EXPECT_LT(n, 64u) << "field list has no null entry";

        // run-time fields are filled at registration, never in a definition
        EXPECT_EQ(d->protocol_number, 0u);
        EXPECT_EQ(d->verbose, 0);
        EXPECT_EQ(d->log_cb, nullptr);
        EXPECT_EQ(d->data_cb, nullptr);
        EXPECT_EQ(d->instance_ctx, nullptr);
        EXPECT_EQ(d->owner_cfg, nullptr);
    }
}

} // namespace
