// Fine Offset decoders, driven through the decoder harness. The test rows
// were assembled bit by bit from the message layouts, with the CRC-8 (poly
// 0x31, init 0, no reflection, check value 0xa2 for "123456789") and the
// byte sums computed apart from the decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "decoder_harness.h"

// Feeds rows written as a bit count and hex digits to the Fine Offset family of decoders and
// compares result codes, JSON records and log lines. The row length and the preamble or sync word
// lead to a message layout, so many cases sit on either side of a length limit. Rejection cases
// fail on length, type, CRC, sum or field range, and those that list logs run at verbosity 1 to
// show which step gave up. One test creates decoders through a factory and frees them itself, and
// the last one gives all seven decoders an empty buffer.
extern const r_decoder fineoffset_WH2;
extern const r_decoder fineoffset_WH25;
extern const r_decoder fineoffset_WH0530;
extern const r_decoder fineoffset_WH51;
extern const r_decoder fineoffset_wh1080;
extern const r_decoder fineoffset_wh1080_fsk;
extern const r_decoder ambientweather_wh31e;

namespace {

// Rows are a preamble of ones (8 for the WH2, 7 for the WH2A and WH5, 9 for
// the Telldus variant) followed by type/id, temperature, humidity and CRC.
TEST(FineoffsetWH2, Variants)
{
    // After its eight ones the first row reads 4, 5a, 0e6, 37, a7: type 4, id 90, 230 tenths of a
    // degree, humidity 55 and the CRC. In the second, 80a is a sign bit with magnitude 10, hence
    // -1, and humidity ff is left out of the record. The WH5 value 28a is 650, and 65.0 less 40
    // gives 25.0; its 80a is read as plain 2058, which gives 165.8.
    expect_decoder_cases(fineoffset_WH2, {
            {"WH2", "{48}ff45a0e637a7", 1,
                    {R"({"model":"Fineoffset-WH2","id":90,"temperature_C":23.0,"humidity":55,"mic":"CRC"})"}},
            {"WH2 below zero, no humidity", "{48}ff45a80affc9", 1,
                    {R"({"model":"Fineoffset-WH2","id":90,"temperature_C":-1,"mic":"CRC"})"}},
            {"WH2A carries a sixth byte", "{55}fe9861f451ccb8", 1,
                    {R"({"model":"Fineoffset-WH2A","id":195,"temperature_C":25.0,"humidity":40,"mic":"CRC"})"}},
            {"WH5 offsets by 40 C", "{47}fe8425148d32", 1,
                    {R"({"model":"Fineoffset-WH5","id":33,"temperature_C":25.0,"humidity":70,"mic":"CRC"})"}},
            {"WH5 has no sign bit", "{47}fe8430148cc8", 1,
                    {R"({"model":"Fineoffset-WH5","id":33,"temperature_C":165.8,"humidity":70,"mic":"CRC"})"}},
            {"Telldus", "{49}ffa4c891908b0", 1,
                    {R"({"model":"Fineoffset-TelldusProove","id":153,"temperature_C":29.1,"humidity":33,"mic":"CRC"})"}},
            {"Telldus length without the ninth preamble bit", "{49}ff24c891908b0", DECODE_ABORT_LENGTH, {}},
            {"WH2 length with a 7-bit preamble", "{48}fe45a0e637a7", DECODE_ABORT_LENGTH, {}},
            {"unknown length", "{50}ff45a0e637a70", DECODE_ABORT_LENGTH, {}},
            {"CRC off by one bit", "{48}ff45a0e637a6", DECODE_FAIL_MIC, {}},
    });
}

TEST(FineoffsetWH2, UnknownSensorTypeIsLogged)
{
    // The last byte is the CRC that fits the changed type nibble, so the type is the reason for
    // the rejection and not the check.
    expect_decoder_cases(fineoffset_WH2, {
            {"type 5", "{48}ff55a0e6379f", DECODE_FAIL_SANITY, {},
                    {R"({"src":"fineoffset_WH2_callback","lvl":5,"msg":"Unknown type: (2) 5"})"}},
    }, 1);
}

// The WH5 and the Rosenborg 66796 send the same 47 bits; the argument
// "no-wh5" reads them as the Rosenborg's sign-and-magnitude temperature.
TEST(FineoffsetWH2, FactoryArgumentSelectsRosenborg)
{
    ASSERT_NE(fineoffset_WH2.factory_cb, nullptr);
    // A writable array, because the factory is handed a plain character buffer and not a string
    // literal.
    char no_wh5[] = "no-wh5";
    r_decoder *rosenborg = fineoffset_WH2.factory_cb(no_wh5);
    ASSERT_NE(rosenborg, nullptr);
    // The context is what sets this instance apart: the plain decoders created below have none.
    ASSERT_NE(rosenborg->instance_ctx, nullptr);
    // Uses the same two 47-bit rows as the WH5 cases above. 28a is now 65.0 without the offset,
    // and 80a is a sign bit with magnitude 10, hence -1. The 48-bit row shows that the argument
    // leaves the other lengths alone.
    expect_decoder_cases(*rosenborg, {
            {"65.0 C", "{47}fe8425148d32", 1,
                    {R"({"model":"Rosenborg-66796","id":33,"temperature_C":65.0,"humidity":70,"mic":"CRC"})"}},
            {"sign bit", "{47}fe8430148cc8", 1,
                    {R"({"model":"Rosenborg-66796","id":33,"temperature_C":-1,"humidity":70,"mic":"CRC"})"}},
            {"other variants are unchanged", "{48}ff45a0e637a7", 1,
                    {R"({"model":"Fineoffset-WH2","id":90,"temperature_C":23.0,"humidity":55,"mic":"CRC"})"}},
    });
    // The test owns both allocations. The context goes first, because its pointer is read from the
    // decoder that the next line frees.
    free(rosenborg->instance_ctx);
    free(rosenborg);

    // A null argument, an empty one and near misses must all give the ordinary decoder, so
    // "no-wh5" has to match exactly: a longer "no-wh5x" does not count.
    for (const char *arg : {static_cast<const char *>(nullptr), "", "no-wh5x", "wh5"}) {
        SCOPED_TRACE(arg ? arg : "(none)");
        // Holds a writable copy for data(). A null argument is still passed on as null and not as
        // an empty string.
        std::string text = arg ? arg : "";
        r_decoder *plain = fineoffset_WH2.factory_cb(arg ? text.data() : nullptr);
        ASSERT_NE(plain, nullptr);
        // Without a context there is one allocation to release, so the single free() below is
        // enough.
        EXPECT_EQ(plain->instance_ctx, nullptr);
        EXPECT_EQ(plain->decode_cb, fineoffset_WH2.decode_cb);
        free(plain);
    }
}

// FSK rows: a run of aa, the sync 2d d4, the message, then filler. The row
// length selects the family.
const char *WH24_ROW = "{190}aaaaaaaa2dd424c65a02f33e1f0c012301b101e240650000";
// Traces back to the row above: c6 is id 198, 5a is 90 degrees and 2f3 is 755, so 75.5 less 40
// gives 35.5. Wind 1f is 31 steps of 0.14, gust 0c is 12 steps of 1.12, rain 0123 is 291 steps of
// 0.3 mm, UV 01b1 is 433 and light 01e240 is 123456 tenths.
const char *WH24_JSON = R"({"model":"Fineoffset-WH24","id":198,"battery_ok":1,"temperature_C":35.5,"humidity":62,)"
                        R"("wind_dir_deg":90,"wind_avg_m_s":4.34,"wind_max_m_s":13.44,"rain_mm":87.3,"uv":433,"uvi":1,)"
                        R"("light_lux":12345.6,"mic":"CRC"})";

TEST(FineoffsetWH25, WeatherStations)
{
    // Varies the UV value and its index alone, so the cases on either side of an index limit share
    // the rest of the record.
    auto wh24_uv = [](int uv, int uvi) {
        return std::string(R"({"model":"Fineoffset-WH24","id":198,"battery_ok":1,"temperature_C":35.5,"humidity":62,)"
                           R"("wind_dir_deg":90,"wind_avg_m_s":4.34,"wind_max_m_s":13.44,"rain_mm":87.3,"uv":)")
                + std::to_string(uv) + R"(,"uvi":)" + std::to_string(uvi) + R"(,"light_lux":12345.6,"mic":"CRC"})";
    };
    // The byte 91 in the row lends a ninth bit to two fields: direction 2c becomes 12c, or 300,
    // and wind 05 becomes 105, or 261 steps of 0.06375. Rain 03e8 is 1000 steps of 0.254 mm, so
    // the scales differ from those of the WH24.
    const char *wh65b = R"({"model":"Fineoffset-WH65B","id":198,"battery_ok":1,"temperature_C":0,"humidity":80,)"
                        R"("wind_dir_deg":300,"wind_avg_m_s":16.63875,"wind_max_m_s":20.4,"rain_mm":254.0,"uv":0,"uvi":0,)"
                        R"("light_lux":0,"mic":"CRC"})";
    // The message takes 136 bits. After the 32-bit run and the sync it starts at bit 48, so a
    // 190-bit row leaves 6 bits behind it and a 191-bit row 7, both still a WH24, while 200 bits
    // leave 16 and select the WH65B. The row starting at bit 61 leaves none and is a WH65B all the
    // same. In the all-ones case rain has no such marker, and its 10 steps print as 3.0.
    expect_decoder_cases(fineoffset_WH25, {
            {"WH24", WH24_ROW, 1, {WH24_JSON}},
            {"UV 432 is index 0, 191 bits", "{191}aaaaaaaa2dd424c65a02f33e1f0c012301b001e240fe9800", 1, {wh24_uv(432, 0)}},
            {"UV 5029 is index 12", "{190}aaaaaaaa2dd424c65a02f33e1f0c012313a501e240b85900", 1, {wh24_uv(5029, 12)}},
            {"UV 5030 is index 13", "{190}aaaaaaaa2dd424c65a02f33e1f0c012313a601e24024c600", 1, {wh24_uv(5030, 13)}},
            {"all-ones fields are left out but rain", "{190}aaaaaaaa2dd42407ff9fffffffff000affffffffff1fe900", 1,
                    {R"({"model":"Fineoffset-WH24","id":7,"battery_ok":0,"rain_mm":3.0,"mic":"CRC"})"}},
            {"WH65B: more than 7 bits after the message", "{200}aaaaaaaa2dd424c62c919050052803e8000000000059f80000", 1, {wh65b}},
            {"WH65B: message starts at bit 61", "{197}5555555555516ea12631648c828029401f400000000002cfc0", 1, {wh65b}},
            {"family not 0x24", "{190}aaaaaaaa2dd425c65a02f33e1f0c012301b101e2400da900", DECODE_FAIL_SANITY, {}},
    });
}

TEST(FineoffsetWH25, IndoorAndOutdoorUnits)
{
    // From e3 b1 f5 2f 27 94: id 3b is 59, 1f5 is 501 and gives 50.1 less 40, 2f is humidity 47,
    // and 2794 is 10132 tenths of a hPa. The six bytes add up to 73 in the low 8 bits, the seventh
    // byte.
    const char *wh25 = R"({"model":"Fineoffset-WH25","id":59,"battery_ok":1,"temperature_C":10.1,"humidity":47,"pressure_hPa":1013.2,"mic":"CRC"})";
    // In the WH32 row the nibble 9 holds a battery flag above the top temperature bit: 10e is 270,
    // so 27.0 less 40 gives -13. A pressure of ffff drops that key and turns the model from WH32B
    // into WH32. The rows of 300 and 216 bits lie between the accepted length ranges, although
    // they carry a sync word and a message.
    expect_decoder_cases(fineoffset_WH25, {
            {"WH25", "{450}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4e3b1f52f279473b3000000000000000000000000000000000000000000000000000000000000000", 1, {wh25}},
            // the same message in a longer package, where the XOR byte is not checked
            {"WH32B ignores the XOR byte", "{520}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4e3b1f52f279473000000000000000000000000000000000000000000000000000000000000000000000000000000000000", 1,
                    {R"({"model":"Fineoffset-WH32B","id":59,"battery_ok":1,"temperature_C":10.1,"humidity":47,"pressure_hPa":1013.2,"mic":"CRC"})"}},
            {"WH32 without pressure, any last byte", "{520}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4d8190e58ffff555500000000000000000000000000000000000000000000000000000000000000000000000000000000", 1,
                    {R"({"model":"Fineoffset-WH32","id":129,"battery_ok":0,"temperature_C":-13,"humidity":88,"mic":"CRC"})"}},
            {"300 bits fit no family", "{300}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4e3b1f52f279473b30000000000000000000000000", DECODE_ABORT_LENGTH, {}},
            {"216 bits are past the weather stations", "{216}aaaaaaaa2dd424c65a02f33e1f0c012301b101e2406500000000000000", DECODE_ABORT_LENGTH, {}},
            // 511 bits is the shortest WH32 package: a bad XOR byte no longer matters
            {"511 bits ignore the XOR byte", "{511}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4e3b1f52f27947300" + std::string(78, '0'), 1,
                    {R"({"model":"Fineoffset-WH32B","id":59,"battery_ok":1,"temperature_C":10.1,"humidity":47,"pressure_hPa":1013.2,"mic":"CRC"})"}},
    });
}

TEST(FineoffsetWH25, Rejections)
{
    const std::string wh25_prefix = "{450}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4";
    // 450 bits need 113 hex digits: 34 from the prefix, 16 from the message and these 63. The
    // 510-bit case pads with 78 digits instead.
    const std::string zeros(63, '0');
    // For failures that log the message itself; the codes start after the sync word, so they show
    // the bytes the check was run on.
    auto log = [](const char *src, const char *msg, const char *codes) {
        return std::string(R"({"src":")") + src + R"(","lvl":5,"msg":")" + msg + R"(","codes":")" + codes + R"("})";
    };
    // The first two rows keep the right sum 73 and spoil the XOR byte, which a 510-bit package
    // still has to get right. The row of unknown type carries a sum and an XOR byte recomputed for
    // 73, so the type decides. For the WH24 the log prints the CRC 65 and the computed sum 00,
    // while the message holds 01. In the short WH24 package the message would start at bit 64 and
    // need 200 bits, but the row has 190.
    expect_decoder_cases(fineoffset_WH25, {
            {"WH25 with a wrong XOR byte", wh25_prefix + "e3b1f52f27947300" + zeros, DECODE_FAIL_MIC, {},
                    {log("fineoffset_WH25_callback", "Bitsum error", "{64}e3b1f52f27947300")}},
            {"510 bits is still a WH25", "{510}" + wh25_prefix.substr(5) + "e3b1f52f27947300" + std::string(78, '0'), DECODE_FAIL_MIC, {},
                    {log("fineoffset_WH25_callback", "Bitsum error", "{64}e3b1f52f27947300")}},
            {"WH25 sum is checked first", wh25_prefix + "e3b1f52f279472b3" + zeros, DECODE_FAIL_MIC, {},
                    {log("fineoffset_WH25_callback", "Checksum error", "{64}e3b1f52f279472b3")}},
            {"WH32 sum", "{520}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd4d8110e58ffff4c5500000000000000000000000000000000000000000000000000000000000000000000000000000000",
                    DECODE_FAIL_MIC, {}, {log("fineoffset_WH25_callback", "Checksum error", "{64}d8110e58ffff4c55")}},
            {"unknown type", wh25_prefix + "73b1f52f279403ba" + zeros, DECODE_ABORT_EARLY, {},
                    {R"({"src":"fineoffset_WH25_callback","lvl":5,"msg":"Msg type unknown: 73"})"}},
            {"WH24 with a wrong sum", "{190}aaaaaaaa2dd424c65a02f33e1f0c012301b101e240650100", DECODE_FAIL_MIC, {},
                    {log("fineoffset_WH24_callback", "Raw @ bit_offset [48]", "{136}24c65a02f33e1f0c012301b101e2406501"),
                            R"({"src":"fineoffset_WH24_callback","lvl":5,"msg":"Fineoffset_WH24: Checksum error: 65 00"})"}},
            {"WH24 package too short after its preamble", "{190}aaaaaaaaaaaa2dd424242424242424242424242424242400", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"fineoffset_WH24_callback","lvl":5,"msg":"Fineoffset_WH24: short package. Header index: 64",)"
                     R"("num_rows":1,"codes":["{190}aaaaaaaaaaaa2dd424242424242424242424242424242400"]})"}},
            {"WH25 package without a sync word", "{440}" + std::string(110, 'a'), DECODE_ABORT_LENGTH, {},
                    {R"({"src":"fineoffset_WH25_callback","lvl":5,"msg":"short package. Header index: 464",)"
                     R"("num_rows":1,"codes":["{440})" + std::string(110, 'a') + R"("]})"}},
    }, 1);
}

TEST(FineoffsetWH25, ParticulateSensor)
{
    // 099 is 153 tenths and prints as 15, and 12d is 301 tenths and prints as 30: the tenths are
    // cut off, not rounded. The family 66 is the first byte, 42.
    const char *wh0290 = R"({"model":"Fineoffset-WH0290","id":171,"battery_ok":1.0,"pm2_5_ug_m3":15,)"
                         R"("estimated_pm10_0_ug_m3":30,"family":66,"unknown1":1,"mic":"CRC"})";
    // In the wrong-sum case the message carries 1f, and the log prints the CRC db with the
    // computed sum 0f. The short row leaves 56 bits after bit 64, where a message needs 64. The
    // last case logs the type that the WH25 path does not know and still returns a record, so that
    // path hands the package on instead of ending there. Its 063 is 99 tenths and prints as 9.
    expect_decoder_cases(fineoffset_WH25, {
            {"WH0290", "{160}aaaaaaaaaaaa2dd442abc099412d2ade00000000", 1, {wh0290}},
            {"189 bits still go to the WH0290", "{189}aaaaaaaaaaaa2dd442abc099412d2ade0000000000000000", 1, {wh0290}},
            {"wrong sum", "{160}aaaaaaaaaaaa2dd442ab4099412ddb1f00000000", DECODE_FAIL_MIC, {},
                    {R"({"src":"fineoffset_WH0290_callback","lvl":5,"msg":"Checksum error: db 0f"})"}},
            {"too short after its preamble", "{120}aaaaaaaaaaaa2dd442424242424200", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"fineoffset_WH0290_callback","lvl":5,"msg":"short package. Row length: 120. Header index: 64",)"
                     R"("num_rows":1,"codes":["{120}aaaaaaaaaaaa2dd442424242424200"]})"}},
            // a WH25-length package whose first byte is 0x41 is a WH0290 message
            {"type 0x41 in a WH25 package", "{450}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2dd441124050c0633e44000000000000000000000000000000000000000000000000000000000000000", 1,
                    {R"({"model":"Fineoffset-WH0290","id":18,"battery_ok":1.4,"pm2_5_ug_m3":8,"estimated_pm10_0_ug_m3":9,"family":65,"unknown1":0,"mic":"CRC"})"},
                    {R"({"src":"fineoffset_WH25_callback","lvl":5,"msg":"Msg type unknown: 41"})"}},
    }, 1);
}

TEST(FineoffsetWH51, SoilMoisture)
{
    // 32 bits of aa and the 16-bit sync put the message at bit 48. Its 112 bits and a filler byte
    // make up the declared 168.
    const std::string prefix = "{168}aaaaaaaa2dd4";
    auto bitrow_log = [](const char *msg, const char *codes) {
        return std::string(R"({"src":"fineoffset_WH51_callback","lvl":5,"msg":")") + msg + R"(","codes":")" + codes + R"("})";
    };
    // The byte 30 packs two fields: its top 3 bits are boost 1 and its low 5 bits are 16 steps of
    // 100 mV. 45 gives boost 2 and 500 mV in the same way. The battery level runs from 0 at 700 mV
    // to 1 at 1600 mV, so 500 mV gives -200/900. To keep the sum right while the CRC is wrong,
    // both bytes go up by one, from 3a b3 to 3b b4. The 119-bit row is turned away without a log
    // line, while the 150-bit row is searched first and leaves 94 bits for the message.
    expect_decoder_cases(fineoffset_WH51, {
            {"full battery", prefix + "5100d2a5301025014b0000003ab300", 1,
                    {R"({"model":"Fineoffset-WH51","id":"00d2a5","battery_ok":1.0,"battery_mV":1600,"moisture":37,"boost":1,"ad_raw":331,"mic":"CRC"})"}},
            {"battery below the empty mark is not clamped", prefix + "5100d2a54510000003000000d5f500", 1,
                    {R"({"model":"Fineoffset-WH51","id":"00d2a5","battery_ok":-0.222222,"battery_mV":500,"moisture":0,"boost":2,"ad_raw":3,"mic":"CRC"})"}},
            {"wrong sum, reported before the CRC", prefix + "5100d2a5301025014b0000003ab200", DECODE_FAIL_MIC, {},
                    {bitrow_log("Checksum error", "{112}5100d2a5301025014b0000003ab2")}},
            {"wrong CRC with a matching sum", prefix + "5100d2a5301025014b0000003bb400", DECODE_FAIL_MIC, {},
                    {bitrow_log("Bitsum error", "{112}5100d2a5301025014b0000003bb4")}},
            {"other family", prefix + "5200d2a5301025014b0000003ab300", DECODE_ABORT_EARLY, {},
                    {R"({"src":"fineoffset_WH51_callback","lvl":5,"msg":"Msg family unknown: 52"})"}},
            {"119 bits", "{119}aaaaaaaa2dd45100d2a5301025014a", DECODE_ABORT_LENGTH, {}},
            {"too short after its preamble", "{150}aaaaaaaaaa2dd45100d2a5301025014b000000", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"fineoffset_WH51_callback","lvl":5,"msg":"short package. Header index: 56",)"
                     R"("num_rows":1,"codes":["{150}aaaaaaaaaa2dd45100d2a5301025014b000000"]})"}},
    }, 1);
}

// Rows: 7 ones, then the message; the CRC covers the bytes up to and
// including itself, so it leaves 0.
TEST(FineoffsetWH0530, RainGauges)
{
    // Dropping 7 bits from the first row gives 3a 72 63 05 01: type 3, id a7 and temperature 263,
    // which is 61.1 less 40. Rain comes low byte first, so 05 01 is 0105, or 261 steps of 0.3 mm.
    // In the low-battery row the nibble above 0c8 has its top bit set, and 20.0 less 40 gives -20.
    // The three accepted lengths are 7 bits plus 8, 7 or 11 bytes. A broken preamble ends the
    // 71-bit row early, but the other two fall through to the length result.
    expect_decoder_cases(fineoffset_WH0530, {
            {"WH0530", "{71}fe74e4c60a02011f48", 1,
                    {R"({"model":"Fineoffset-WH0530","id":167,"battery_ok":1,"temperature_C":21.1,"rain_mm":78.3,"mic":"CRC"})"}},
            {"WH0530 low battery", "{71}fe63d190000000a062", 1,
                    {R"({"model":"Fineoffset-WH0530","id":30,"battery_ok":0,"temperature_C":-20,"rain_mm":0,"mic":"CRC"})"}},
            {"Alecto v1", "{63}fe6843e820000016", 1,
                    {R"({"model":"Alecto-WS1200v1","id":66,"battery_ok":1,"temperature_C":10.0,"rain_mm":4.8,"mic":"CRC"})"}},
            {"Alecto v2", "{95}fe6843e806040178154ab422", 1,
                    {R"({"model":"Alecto-WS1200v2","id":66,"battery_ok":1,"temperature_C":10.0,"rain_mm":154.5,"mic":"CRC"})"}},
            {"Alecto v2 clock", "{95}fea4850004480452266e2d8a", 1,
                    {R"({"model":"Alecto-WS1200v2","id":66,"battery_ok":0,"radio_clock":"2024-02-29T13:37:16","mic":"CRC"})"}},
            {"71 bits, preamble byte fd", "{71}fd74e4c60a02011f48", DECODE_ABORT_EARLY, {}},
            {"71 bits, wrong type", "{71}fe94e4c60a02011f48", DECODE_ABORT_EARLY, {}},
            {"63 bits, preamble byte fd", "{63}fd6843e820000016", DECODE_ABORT_LENGTH, {}},
            {"95 bits, preamble byte fd", "{95}fd6843e806040178154ab422", DECODE_ABORT_LENGTH, {}},
            {"95 bits, neither type", "{95}fe0843e806040178154ab422", DECODE_ABORT_LENGTH, {}},
            {"other length", "{72}fe74e4c60a02011f48", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(FineoffsetWH0530, IntegrityFailuresAreLogged)
{
    auto log = [](const char *src, const char *msg, const char *codes) {
        return std::string(R"({"src":")") + src + R"(","lvl":5,"msg":")" + msg + R"(","codes":")" + codes + R"("})";
    };
    // The logged codes are the row shifted left by the 7 preamble bits, so fe74e4 appears as
    // 3a7263. In the v2 CRC case the CRC and the sum both go up by one, from bc 0a to bd 0b, so
    // the sum still fits; the v2 sum case raises the sum alone. The expected lines therefore tell
    // the two checks apart. The last case lists no lines at all, which pins the silent failure.
    expect_decoder_cases(fineoffset_WH0530, {
            {"WH0530 sum", "{71}fe74e4c60a02011f4a", DECODE_FAIL_MIC, {},
                    {log("fineoffset_WH0530_callback", "Fineoffset_WH0530: Checksum error", "{64}3a72630501008fa5")}},
            {"Alecto v1 CRC", "{63}fe6843e820000014", DECODE_FAIL_MIC, {},
                    {log("alecto_ws1200v1_callback", "Alecto WS-1200 v1.0: CRC error ", "{56}3421f41000000a")}},
            {"Alecto v2 CRC", "{95}fe6843e80604017a174ab422", DECODE_FAIL_MIC, {},
                    {log("alecto_ws1200v2_callback", "Alecto WS-1200 v2.0: CRC error ", "{88}3421f4030200bd0ba55a11")}},
            {"Alecto v2 sum", "{95}fe6843e806040178174ab422", DECODE_FAIL_MIC, {},
                    {log("alecto_ws1200v2_callback", "Alecto WS-1200 v2.0: Checksum error ", "{88}3421f4030200bc0ba55a11")}},
            {"Alecto v2 clock sum", "{95}fea4850004480452266e2d88", DECODE_FAIL_MIC, {},
                    {log("alecto_ws1200v2_dcf_callback", "Alecto WS-1200 v2.0 DCF77: Checksum error ", "{88}52428002240229133716c4")}},
            {"Alecto v2 clock CRC fails without a log", "{95}fea4850004480452276e2d8a", DECODE_FAIL_MIC, {}, {}},
    }, 1);
}

// WH1080 messages: type/id, temperature + 400, humidity, wind, gust, rain,
// status/direction, CRC. OOK rows put 8 ones before them, FSK rows the run of
// aa and the sync word 2d d4.
const char *WH1080_JSON = R"({"model":"Fineoffset-WH1080","id":59,"battery_ok":1,"temperature_C":21.3,"humidity":56,)"
                          R"("wind_dir_deg":135.0,"wind_avg_km_h":6.12,"wind_max_km_h":14.688,"rain_mm":150.0,"mic":"CRC"})";
// The clock bytes 13 37 16 24 02 29 are decimal digits in hex nibbles, time before date, with a
// two-digit year that prints as 2024.
const char *WH1080_CLOCK_JSON = R"({"model":"Fineoffset-WH1080","id":59,"radio_clock":"2024-02-29T13:37:16","mic":"CRC"})";

TEST(FineoffsetWH1080, WeatherAndClockMessages)
{
    // In the weather row a is the type, 3b the id 59 and 265 is 613, so 61.3 less 40 gives 21.3.
    // Wind 05 and gust 0c count steps of 1.224 km/h, rain 01f4 is 500 steps of 0.3 mm, and
    // direction 6 is 6 times 22.5 degrees. A 1 in the nibble before the direction means a low
    // battery. In the clock at its limits a3 gives hour 23, 32 month 12 and f1 day 31 once the
    // upper bits are masked off. The message has 80 bits, so 6 to 9 preamble bits mean rows of 86
    // to 89 bits.
    expect_decoder_cases(fineoffset_wh1080, {
            {"weather", "{88}ffa3b26538050c01f4068c", 1, {WH1080_JSON}},
            {"lowest readings, low battery", "{88}ffae20000100000000106c", 1,
                    {R"({"model":"Fineoffset-WH1080","id":226,"battery_ok":0,"temperature_C":-40,"humidity":1,)"
                     R"("wind_dir_deg":0,"wind_avg_km_h":0,"wind_max_km_h":0,"rain_mm":0,"mic":"CRC"})"}},
            {"highest readings", "{88}ffa0141a63ffff0fff0f7c", 1,
                    {R"({"model":"Fineoffset-WH1080","id":1,"battery_ok":1,"temperature_C":65.0,"humidity":99,)"
                     R"("wind_dir_deg":337.5,"wind_avg_km_h":312.12,"wind_max_km_h":312.12,"rain_mm":1228.5,"mic":"CRC"})"}},
            {"clock", "{88}ffb3b013371624022900bc", 1, {WH1080_CLOCK_JSON}},
            {"clock at its limits, flag bits set above the digits", "{88}ffb3b5a359599932f10012", 1,
                    {R"({"model":"Fineoffset-WH1080","id":59,"radio_clock":"2099-12-31T23:59:59","mic":"CRC"})"}},
            {"7 preamble bits", "{87}ff4764ca700a1803e80d18", 1, {WH1080_JSON}},
            {"9 preamble bits", "{89}ffd1d9329c028600fa034600", 1, {WH1080_JSON}},
            {"6 preamble bits", "{86}fe8ec994e0143007d01a30", 1, {WH1080_JSON}},
            {"5 preamble bits", "{85}fd1d9329c028600fa03460", DECODE_ABORT_LENGTH, {}},
            {"10 preamble bits", "{90}ffe8ec994e0143007d01a300", DECODE_ABORT_LENGTH, {}},
            {"a 0 in the preamble", "{88}fea3b26538050c01f4068c", DECODE_ABORT_EARLY, {}},
            {"unknown type", "{88}ff53b26538050c01f406dc", DECODE_ABORT_EARLY, {}},
            {"the good row of a package", "{20}fffff/{88}ffa3b26538050c01f4068c", 1, {WH1080_JSON}},
    });
}

TEST(FineoffsetWH1080, RejectionsAreLogged)
{
    auto log = [](const char *src, const char *msg, const char *codes) {
        return std::string(R"({"src":")") + src + R"(","lvl":5,"msg":")" + msg + R"(","codes":")" + codes + R"("})";
    };
    // The logged codes begin after the eight ones. The three clock rows are reported by the clock
    // step and not as CRC errors, so they got past the CRC: 3a is not a pair of decimal digits,
    // and month 0 and hour 24 are out of range. The UV and light message is recognised by its type
    // 7 and refused with a result of its own, unlike an unknown type, which ends early.
    expect_decoder_cases(fineoffset_wh1080, {
            {"CRC", "{88}ffa3b26538050c01f4068d", DECODE_FAIL_MIC, {},
                    {log("fineoffset_wh1080_message", "CRC error", "{80}a3b26538050c01f4068d")}},
            {"minute 3a", "{88}ffb3b0133a16240229005c", DECODE_FAIL_SANITY, {},
                    {log("fineoffset_wh1080_clock", "Invalid clock", "{80}b3b0133a16240229005c")}},
            {"month 0", "{88}ffb3b01337162400290030", DECODE_FAIL_SANITY, {},
                    {log("fineoffset_wh1080_clock", "Invalid clock", "{80}b3b01337162400290030")}},
            {"hour 24", "{88}ffb3b0240000240229003f", DECODE_FAIL_SANITY, {},
                    {log("fineoffset_wh1080_clock", "Invalid clock", "{80}b3b0240000240229003f")}},
            {"WH3080 UV and light", "{88}ff73b12305012345000051", DECODE_FAIL_OTHER, {},
                    {log("fineoffset_wh1080_message", "UV/light message not decoded", "{80}73b12305012345000051")}},
    }, 1);
}

// The FSK radio carries the same messages through the same decode path.
TEST(FineoffsetWH1080, FskMessages)
{
    // The message starts at bit 64 and takes 80 bits, so 144 is the shortest row that holds it and
    // 143 fails on length. A missing sync word gives the same length result. In the last case the
    // 40-bit row comes first and must not stop the search for a message in the next row.
    expect_decoder_cases(fineoffset_wh1080_fsk, {
            {"weather", "{152}aaaaaaaaaaaa2dd4a3b26538050c01f4068c00", 1, {WH1080_JSON}},
            {"clock", "{152}aaaaaaaaaaaa2dd4b3b013371624022900bc00", 1, {WH1080_CLOCK_JSON}},
            {"message ends the row", "{144}aaaaaaaaaaaa2dd4a3b26538050c01f4068c", 1, {WH1080_JSON}},
            {"one bit short", "{143}aaaaaaaaaaaa2dd4a3b26538050c01f4068c", DECODE_ABORT_LENGTH, {}},
            {"no sync word", "{152}aaaaaaaaaaaa2dc4a3b26538050c01f4068c00", DECODE_ABORT_LENGTH, {}},
            {"CRC", "{152}aaaaaaaaaaaa2dd4a3b26538050c01f4068d00", DECODE_FAIL_MIC, {}},
            {"unknown type", "{152}aaaaaaaaaaaa2dd453b26538050c01f406dc00", DECODE_ABORT_EARLY, {}},
            {"second row", "{40}aaaaaaaaaa/{152}aaaaaaaaaaaa2dd4a3b26538050c01f4068c00", 1, {WH1080_JSON}},
    });
}

// WH31E rows: the run of aa, 2d d4, family 0x30, id, channel/battery/
// temperature, humidity, CRC, sum, then bytes the sensor appends.
TEST(AmbientweatherWH31E, Messages)
{
    // Used for both check failures below, since a wrong CRC and a wrong sum share one log text.
    auto log = [](const char *msg, const char *codes) {
        return std::string(R"({"src":"ambientweather_wh31e_callback","lvl":5,"msg":")") + msg + R"(","codes":")" + codes + R"("})";
    };
    // In 30 5c 02 7b 30 26 5f the id is 5c, the nibble 0 means channel 1, and 27b is 635, so 63.5
    // less 40 gives 23.5. The sum 5f is the low byte of the six bytes before it, the CRC 26
    // included. In the byte 78 the 7 gives channel 8 and the 8 marks a low battery. The shortest
    // row is 64 + 56 = 120 bits. For the wrong CRC the sum is raised along with it, from 26 5f to
    // 27 60, so that the CRC alone is at fault.
    expect_decoder_cases(ambientweather_wh31e, {
            {"channel 1", "{152}aaaaaaaaaaaa2dd4305c027b30265f10000000", 1,
                    {R"({"model":"AmbientWeather-WH31E","id":92,"channel":1,"battery_ok":1,"temperature_C":23.5,"humidity":48,"mic":"CRC"})"}},
            {"channel 8, low battery, -40 C", "{152}aaaaaaaaaaaa2dd430ff7800011fc710000000", 1,
                    {R"({"model":"AmbientWeather-WH31E","id":255,"channel":8,"battery_ok":0,"temperature_C":-40,"humidity":1,"mic":"CRC"})"}},
            {"60 C", "{152}aaaaaaaaaaaa2dd4300023e8639e3c10000000", 1,
                    {R"({"model":"AmbientWeather-WH31E","id":0,"channel":3,"battery_ok":1,"temperature_C":60.0,"humidity":99,"mic":"CRC"})"}},
            {"message ends the row", "{120}aaaaaaaaaaaa2dd4305c027b30265f", 1,
                    {R"({"model":"AmbientWeather-WH31E","id":92,"channel":1,"battery_ok":1,"temperature_C":23.5,"humidity":48,"mic":"CRC"})"}},
            {"one bit short", "{119}aaaaaaaaaaaa2dd4305c027b30265f", DECODE_ABORT_LENGTH, {}},
            {"no sync word", "{152}aaaaaaaaaaaa2cd4305c027b30265f10000000", DECODE_ABORT_LENGTH, {}},
            {"CRC wrong, sum right", "{152}aaaaaaaaaaaa2dd4305c027b30276010000000", DECODE_FAIL_MIC, {},
                    {log("Checksum error", "{56}305c027b302760")}},
            {"sum wrong", "{152}aaaaaaaaaaaa2dd4305c027b30266010000000", DECODE_FAIL_MIC, {},
                    {log("Checksum error", "{56}305c027b302660")}},
            {"WH40 rain gauge family", "{152}aaaaaaaaaaaa2dd4405c027b3063ac10000000", DECODE_ABORT_EARLY, {},
                    {R"({"src":"ambientweather_wh31e_callback","lvl":5,"msg":"Msg family unknown: 40"})"}},
    }, 1);
}

// An empty buffer has a row 0 of no bits; the FSK searches find nothing in it.
TEST(Fineoffset, EmptyBuffersAreRejected)
{
    for (const r_decoder *d : {&fineoffset_WH2, &fineoffset_WH25, &fineoffset_WH0530, &fineoffset_WH51,
                 &fineoffset_wh1080, &fineoffset_wh1080_fsk, &ambientweather_wh31e}) {
        // Names the decoder in a failure message, since all seven run through the same checks.
        SCOPED_TRACE(d->name);
        decoder_run run = decoder_run_code(*d, "");
        // All seven must report a length problem and not a missing preamble or a bad check, which
        // would mean that data had been read from a row without bits.
        EXPECT_EQ(run.result, DECODE_ABORT_LENGTH);
        EXPECT_TRUE(run.logs.empty());
    }
}

} // namespace
