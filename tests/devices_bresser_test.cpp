// Bresser decoders, driven through the decoder harness. The rows were
// assembled from the message layouts; the complements, byte sums and LFSR
// digests (generator 0x8810, keys 0x5412 and 0xba95, bytes from the first,
// bits from the highest) were computed apart from the decoders.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder bresser_3ch;
extern const r_decoder bresser_5in1;
extern const r_decoder bresser_6in1;
extern const r_decoder bresser_7in1;

namespace {

std::string three(const char *row)
{
    return repeat_code(row, 3);
}

// Rows as sent, all bits inverted: id 0x5a, battery bit, channel, the
// temperature in 0.1 F + 900, humidity, the byte sum.
TEST(Bresser3ch, Messages)
{
    expect_decoder_cases(bresser_3ch, {
            {"72.5 F", three("{40}a5e9a6c8ff"), 1,
                    {R"({"model":"Bresser-3CH","id":90,"channel":1,"battery_ok":1,"temperature_F":72.5,"humidity":55,"mic":"CHECKSUM"})"}},
            {"160 F, battery low", three("{40}a5563b9bd4"), 1,
                    {R"({"model":"Bresser-3CH","id":90,"channel":2,"battery_ok":0,"temperature_F":160.0,"humidity":100,"mic":"CHECKSUM"})"}},
            {"-20 F", three("{40}a5cd43ffb7"), 1,
                    {R"({"model":"Bresser-3CH","id":90,"channel":3,"battery_ok":1,"temperature_F":-20,"humidity":0,"mic":"CHECKSUM"})"}},
            {"42 bits still fit", three("{42}a5e9a6c8ff0"), 1,
                    {R"({"model":"Bresser-3CH","id":90,"channel":1,"battery_ok":1,"temperature_F":72.5,"humidity":55,"mic":"CHECKSUM"})"}},
            {"43 bits", three("{43}a5e9a6c8ff0"), DECODE_ABORT_LENGTH, {}},
            {"only two copies", repeat_code("{40}a5e9a6c8ff", 2), DECODE_ABORT_LENGTH, {}},
            {"checksum", three("{40}a5e9a6c8fe"), DECODE_FAIL_MIC, {}},
            {"-20.1 F", three("{40}a5cd44ffb8"), DECODE_FAIL_SANITY, {}},
            {"160.1 F", three("{40}a5c63affa7"), DECODE_FAIL_SANITY, {}},
            {"humidity 101", three("{40}a5e9a69ad1"), DECODE_FAIL_SANITY, {}},
    });
    expect_decoder_cases(bresser_3ch, {
            {"channel 0", three("{40}a5f9a6c80f"), DECODE_FAIL_SANITY, {},
                    {R"({"src":"bresser_3ch_decode","lvl":5,"msg":"data error"})"}},
            {"checksum", three("{40}a5e9a6c8fe"), DECODE_FAIL_MIC, {},
                    {R"({"src":"bresser_3ch_decode","lvl":5,"msg":"checksum error"})"}},
    }, 1);
}

// Preamble, the complemented payload, the payload (m13 to m25), filler.
// Station: id 0x5a, gust 0x0a3, direction 5, average 034, 21.5 C, 67 %,
// rain 1234.
const char *STATION = "{264}aaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a35034001502673412000000";
const char *STATION_JSON = R"({"model":"Bresser-5in1","id":90,"battery_ok":1,"temperature_C":21.5,"humidity":67,)"
                           R"("wind_max_m_s":16.3,"wind_avg_m_s":3.4,"wind_dir_deg":112.5,"rain_mm":123.4,"mic":"CHECKSUM"})";

TEST(Bresser5in1, Messages)
{
    expect_decoder_cases(bresser_5in1, {
            {"station", STATION, 1, {STATION_JSON}},
            // any non-zero sign nibble negates; bit 7 of the same byte is the battery
            {"negative, battery low", "{264}aaaaaa2dd4ffa5ff5cafcbffeafd98cbed7c005a00a35034001502673412830000", 1,
                    {R"({"model":"Bresser-5in1","id":90,"battery_ok":0,"temperature_C":-21.5,"humidity":67,)"
                     R"("wind_max_m_s":16.3,"wind_avg_m_s":3.4,"wind_dir_deg":112.5,"rain_mm":123.4,"mic":"CHECKSUM"})"}},
            // the gust is 12 bits binary, not BCD
            {"largest readings", "{264}aaaaaa2dd4fffeff000066f666f6666666ff000100ffff99099909999999000000", 1,
                    {R"({"model":"Bresser-5in1","id":1,"battery_ok":1,"temperature_C":99.9,"humidity":99,)"
                     R"("wind_max_m_s":409.5,"wind_avg_m_s":99.9,"wind_dir_deg":337.5,"rain_mm":999.9,"mic":"CHECKSUM"})"}},
            // low nibble of m15 9: 10.5 C, rain 123 x 0.1 x 2.5
            {"rain gauge", "{264}aaaaaa2dd4ffa5e6fffffffffafeffdcfeff005a19000000000501002301000000", 1,
                    {R"({"model":"Bresser-ProRainGauge","id":90,"battery_ok":1,"temperature_C":10.5,"rain_mm":30.75,"mic":"CHECKSUM"})"}},
            // 201 bits after the preamble: the last byte is its top bit alone
            {"201 bits after the preamble", "{249}aaaaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a350340015026734120", 1, {STATION_JSON}},
            {"440 bits", "{440}" + std::string(STATION).substr(5, 66) + std::string(44, '0'), 1, {STATION_JSON}},
            {"200 bits after the preamble", "{248}aaaaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a35034001502673412", DECODE_ABORT_LENGTH, {}},
            {"247 bits", "{247}aaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a3503400150267341200", DECODE_ABORT_EARLY, {}},
            {"441 bits", "{441}" + std::string(STATION).substr(5, 66) + std::string(45, '0'), DECODE_ABORT_EARLY, {}},
            {"two rows", std::string(STATION) + "/" + STATION, DECODE_ABORT_EARLY, {}},
            {"no preamble", "{264}aaaaaa2dd5ffa5ff5cafcbffeafd98cbedff005a00a35034001502673412000000", DECODE_ABORT_LENGTH, {}},
    });
    expect_decoder_cases(bresser_5in1, {
            {"complement wrong at 0", "{264}aaaaaa2dd4fea5ff5cafcbffeafd98cbedff005a00a35034001502673412000000", DECODE_FAIL_MIC, {},
                    {R"({"src":"bresser_5in1_decode","lvl":6,"msg":"Parity wrong at 0"})"}},
            {"complement wrong at 12", "{264}aaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a35034001502673412100000", DECODE_FAIL_MIC, {},
                    {R"({"src":"bresser_5in1_decode","lvl":6,"msg":"Parity wrong at 12"})"}},
            {"247 bits", "{247}aaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a3503400150267341200", DECODE_ABORT_EARLY, {},
                    {R"({"src":"bresser_5in1_decode","lvl":6,"msg":"bit_per_row 247 out of range"})"}},
            {"200 bits after the preamble", "{248}aaaaaaaa2dd4ffa5ff5cafcbffeafd98cbedff005a00a35034001502673412", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"bresser_5in1_decode","lvl":6,"msg":"200 too short"})"}},
    }, 2);
}

// Preamble, digest, m2 to m16, the byte that makes the sum 0xff, filler.
// Common: id 0x1a2b3c4d, gust 12.3 and average 4.5 m/s at 270 degrees
// (inverted BCD), UV 1.2 (inverted BCD), flags 0.
TEST(Bresser6in1, PayloadsAndConditionalEntries)
{
    const char *wind_uv = R"("wind_max_m_s":12.3,"wind_avg_m_s":4.5,"wind_dir_deg":270,)";
    expect_decoder_cases(bresser_6in1, {
            {"temperature and humidity", "{216}aaaaaaaa2dd4b4821a2b3c4d11edcafb2700215267fed09f000000", 1,
                    {std::string(R"({"model":"Bresser-6in1","id":439041101,"channel":1,"battery_ok":1,"temperature_C":21.5,"humidity":67,"sensor_type":1,)")
                            + wind_uv + R"("uv":1.2,"flags":0,"mic":"CRC"})"}},
            // the same bytes inverted are the rain counter 012345; no battery then
            {"rain", "{216}aaaaaaaa2dd4be3e1a2b3c4d11edcafb2700fedcbafed0e5000000", 1,
                    {std::string(R"({"model":"Bresser-6in1","id":439041101,"channel":1,"sensor_type":1,)")
                            + wind_uv + R"("rain_mm":1234.5,"uv":1.2,"flags":0,"mic":"CRC"})"}},
            // 0x66 bytes read 6 6 6 (above 60.0: -33.4 C) and, inverted, 999999
            {"valid both ways", "{216}aaaaaaaa2dd444a71a2b3c4d11ffffff0000666666fffff3000000", 1,
                    {R"({"model":"Bresser-6in1","id":439041101,"channel":1,"temperature_C":-33.4,"humidity":66,"sensor_type":1,)"
                     R"("wind_max_m_s":0,"wind_avg_m_s":0,"wind_dir_deg":0,"rain_mm":99999.9,"flags":15,"mic":"CRC"})"}},
            {"startup bit, flags hide the UV", "{216}aaaaaaaa2dd46d591a2b3c4d19ffffff0000215067fff351000000", 1,
                    {R"({"model":"Bresser-6in1","id":439041101,"channel":1,"battery_ok":0,"temperature_C":21.5,"humidity":67,"sensor_type":1,)"
                     R"("wind_max_m_s":0,"wind_avg_m_s":0,"wind_dir_deg":0,"startup":1,"flags":3,"mic":"CRC"})"}},
    });
}

// Soil probes (type 4) send their moisture step in the humidity digits and
// never wind or UV. Their id here is 0x8a1b2c3d, above the 32-bit signed
// range.
TEST(Bresser6in1, SoilMoisture)
{
    auto soil = [](const char *entries) {
        return std::string(R"({"model":"Bresser-6in1","id":-1977930691,"channel":1,"battery_ok":0,"temperature_C":21.5,)") + entries
                + R"(,"flags":0,"mic":"CRC"})";
    };
    expect_decoder_cases(bresser_6in1, {
            {"step 5 is 27 %", "{216}aaaaaaaa2dd46ead8a1b2c3d41edcafb2700215005fed093000000", 1,
                    {soil(R"("sensor_type":4,"moisture":27)")}},
            {"step 0: humidity", "{216}aaaaaaaa2dd4855d8a1b2c3d41edcafb2700215000fed098000000", 1,
                    {soil(R"("humidity":0,"sensor_type":4)")}},
            {"step 17: humidity", "{216}aaaaaaaa2dd443ae8a1b2c3d41edcafb2700215017fed081000000", 1,
                    {soil(R"("humidity":17,"sensor_type":4)")}},
    });
}

TEST(Bresser6in1, Rejections)
{
    const std::string good = "aaaaaaaa2dd4b4821a2b3c4d11edcafb2700215267fed09f000000";
    expect_decoder_cases(bresser_6in1, {
            {"159 bits", "{159}" + good, DECODE_ABORT_EARLY, {}},
            {"441 bits", "{441}" + good + std::string(57, '0'), DECODE_ABORT_EARLY, {}},
            {"two rows", "{216}" + good + "/{216}" + good, DECODE_ABORT_EARLY, {}},
            {"no preamble", "{216}aaaaaaaa2dd5456d1a2b3c4d11edcafb2700215267fedf90000000", DECODE_ABORT_LENGTH, {}},
            {"143 bits after the preamble", "{191}" + good, DECODE_ABORT_LENGTH, {}},
    });
    expect_decoder_cases(bresser_6in1, {
            {"digest", "{216}aaaaaaaa2dd4b4831a2b3c4d11edcafb2700215267fed09f000000", DECODE_FAIL_MIC, {},
                    {R"({"src":"bresser_6in1_decode","lvl":6,"msg":"","codes":"{144}b4831a2b3c4d11edcafb2700215267fed09f"})",
                            R"({"src":"bresser_6in1_decode","lvl":6,"msg":"Digest check failed b483 vs b482"})"}},
            // the digest leaves m17 out: only the sum sees it
            {"sum", "{216}aaaaaaaa2dd4b4821a2b3c4d11edcafb2700215267fed0a0000000", DECODE_FAIL_MIC, {},
                    {R"({"src":"bresser_6in1_decode","lvl":6,"msg":"","codes":"{144}b4821a2b3c4d11edcafb2700215267fed0a0"})",
                            R"({"src":"bresser_6in1_decode","lvl":6,"msg":"Checksum failed 00a0 vs 0700"})"}},
            {"143 bits after the preamble", "{191}" + good, DECODE_ABORT_LENGTH, {},
                    {R"({"src":"bresser_6in1_decode","lvl":6,"msg":"143 too short"})"}},
    }, 2);
}

// Preamble, then the 25 bytes whitened with 0xaa. De-whitened: id 0x1a2b,
// 270 degrees, gust 12.3 and average 4.5 m/s, rain 123.4 mm, 21.5 C,
// 67 %, 12345 lux, UV 3.1.
const char *SEVEN = "{264}aaaaaaaa2dd4394bb0818daaaab89aefaab89eaa8bfacdab89efa9baaaaaaa0000";

TEST(Bresser7in1, Messages)
{
    auto seven = [](const char *temp, int battery_ok, const char *uv) {
        return std::string(R"({"model":"Bresser-7in1","id":6699,"temperature_C":)") + temp
                + R"(,"humidity":67,"wind_max_m_s":12.3,"wind_avg_m_s":4.5,"wind_dir_deg":270,"rain_mm":123.4,)"
                + R"("light_klx":12.345,"light_lux":12345.0,"uv":)" + uv + R"(,"battery_ok":)" + std::to_string(battery_ok)
                + R"(,"mic":"CRC"})";
    };
    expect_decoder_cases(bresser_7in1, {
            {"station", SEVEN, 1, {seven("21.5", 1, "3.1")}},
            // digits 6 0 1 read -39.9; both battery bits set
            {"-39.9 C, battery low", "{264}aaaaaaaa2dd42145b0818daaaab89aefaab89eaacabccdab89efa9baaaaaaa0000", 1,
                    {seven("-39.9", 0, "3.1")}},
            {"60.0 C", "{264}aaaaaaaa2dd4ee54b0818daaaab89aefaab89eaacaa8cdab89efa9baaaaaaa0000", 1,
                    {seven("60.0", 1, "3.1")}},
            // 169 bits: the missing tail reads as zeros, so the digest covers aa bytes
            {"169 bits after the preamble", "{217}aaaaaaaa2dd4773ab0818daaaab89aefaab89eaa8bfacdab89efa98", 1,
                    {seven("21.5", 1, "3.2")}},
            {"168 bits after the preamble", "{216}aaaaaaaa2dd4773ab0818daaaab89aefaab89eaa8bfacdab89efa9", DECODE_ABORT_LENGTH, {}},
            // the digest is right, but m21 arrived as zero
            {"received m21 zero", "{264}aaaaaaaa2dd40075b0818daaaab89aefaab89eaa8bfacdab89efa900aaaaaa0000", DECODE_FAIL_SANITY, {}},
            {"digest", "{264}aaaaaaaa2dd4394bb0818daaaab89aefaab89eaa8bfacdab89efa9baaaaaab0000", DECODE_FAIL_MIC, {}},
            {"159 bits", "{159}aaaaaaaa2dd4394bb0818daaaab89aefaab89eaa8bfacdab89ef", DECODE_ABORT_LENGTH, {}},
            {"two rows", std::string(SEVEN) + "/" + SEVEN, DECODE_ABORT_LENGTH, {}},
            {"no preamble", "{264}aaaaaaaa2dd5394bb0818daaaab89aefaab89eaa8bfacdab89efa9baaaaaaa0000", DECODE_ABORT_EARLY, {}},
    });
    expect_decoder_cases(bresser_7in1, {
            {"168 bits after the preamble", "{216}aaaaaaaa2dd4773ab0818daaaab89aefaab89eaa8bfacdab89efa9", DECODE_ABORT_LENGTH, {},
                    {R"j({"src":"bresser_7in1_decode","lvl":6,"msg":"message too short (168)"})j"}},
            {"preamble at the very end", "{200}" + std::string(40, '0') + "aaaaaa2dd4", DECODE_ABORT_EARLY, {},
                    {R"({"src":"bresser_7in1_decode","lvl":6,"msg":"preamble not found"})"}},
            {"159 bits", "{159}aaaaaaaa2dd4394bb0818daaaab89aefaab89eaa8bfacdab89ef", DECODE_ABORT_LENGTH, {},
                    {R"j({"src":"bresser_7in1_decode","lvl":6,"msg":"to few bits (159)"})j"}},
    }, 2);
}

} // namespace
