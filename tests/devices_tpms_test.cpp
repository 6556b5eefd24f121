// Tyre pressure sensor decoders, driven through the decoder harness. The
// rows are built from message bytes as the sensors send them (preamble,
// then Manchester or differential Manchester half-bits, inverted where the
// slicer reads the sensor inverted); the check bytes in the tables were
// computed apart from the decoders, by a separate implementation of each
// CRC verified on the check value of "123456789", and by hand for the sums.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder tpms_toyota;
extern const r_decoder tpms_ford;
extern const r_decoder tpms_citroen;
extern const r_decoder tpms_renault;
extern const r_decoder tpms_pmv107j;
extern const r_decoder tpms_kia;
extern const r_decoder tpms_elantra2012;
extern const r_decoder schraeder;
extern const r_decoder schrader_EG53MA4;
extern const r_decoder schrader_SMD3MA4;
extern const r_decoder steelmate;

namespace {

using namespace bit_code;

// ---- Toyota: a9 e, then differential Manchester from the preamble's last bit

std::string toyota_burst(const std::string &message_hex)
{
    return hex_bits("a9e") + differential_manchester(hex_bits(message_hex), '0');
}

const char *TOYOTA_JSON = R"({"model":"Toyota","type":"TPMS","id":"12345678","status":133,)"
                          R"("pressure_PSI":32.75,"temperature_C":25.0,"mic":"CRC"})";

TEST(TpmsToyota, Bursts)
{
    // id 12345678; status bit in d4 and 0x05 in d6; pressure 0x9f, its copy
    // inverted (0x60); temperature 0x41; CRC d0
    std::string burst = toyota_burst("12345678cfa08560d0");
    expect_decoder_cases(tpms_toyota, {
            {"one burst", code(burst), 1, {TOYOTA_JSON}},
            {"after noise", code("0110100" + burst), 1, {TOYOTA_JSON}},
            {"two bursts in a row", code(burst + "01" + burst), 2, {TOYOTA_JSON, TOYOTA_JSON}},
            {"a bit short", code(burst.substr(0, burst.size() - 1)), DECODE_FAIL_OTHER, {}},
            {"CRC off by one bit", code(toyota_burst("12345678cfa08560d1")), DECODE_FAIL_OTHER, {}},
            {"only in row 0", "{8}00/" + code(burst), DECODE_FAIL_OTHER, {}},
            {"no preamble", code(std::string(200, '1')), DECODE_FAIL_OTHER, {}},
    });
}

TEST(TpmsToyota, PressureCopyMustMatch)
{
    // the copy 0x61 instead of 0x60, with a CRC (d7) that fits it
    expect_decoder_cases(tpms_toyota, {
            {"copy differs", code(toyota_burst("12345678cfa08561d7")), DECODE_FAIL_OTHER, {},
                    {R"({"src":"tpms_toyota_decode","lvl":5,"msg":"Toyota TPMS pressure check error: 9f vs 9e"})"}},
    }, 1);
}

// ---- Ford, Citroen, Renault: aa a9, then Manchester, all inverted

std::string inverted_burst(const std::string &message_hex)
{
    return invert(hex_bits("aaa9") + manchester(hex_bits(message_hex)));
}

TEST(TpmsFord, Modes)
{
    expect_decoder_cases(tpms_ford, {
            {"moving", code(inverted_burst("deadbeef8c4c4555")), 1,
                    {R"({"model":"Ford","type":"TPMS","id":"deadbeef","pressure_PSI":35.0,"temperature_C":20.0,)"
                     R"("moving":1,"learn":0,"code":"8c4c45","unknown":"00","unknown_3":"1","mic":"CHECKSUM"})"}},
            // temperature byte with its top bit set; the ninth pressure bit
            {"learning, no temperature", code(inverted_burst("deadbeef1090a880")), 1,
                    {R"({"model":"Ford","type":"TPMS","id":"deadbeef","pressure_PSI":68.0,)"
                     R"("moving":0,"learn":1,"code":"1090a8","unknown":"80","unknown_3":"0","mic":"CHECKSUM"})"}},
            {"unknown mode bits are reported", code(inverted_burst("010203048c4c4c2e")), 1,
                    {R"({"model":"Ford","type":"TPMS","id":"01020304","pressure_PSI":35.0,"temperature_C":20.0,)"
                     R"("moving":0,"learn":0,"code":"8c4c4c","unknown":"4c","unknown_3":"0","mic":"CHECKSUM"})"}},
            {"any row", "{8}00/" + code(inverted_burst("010203048c4c4c2e")), 1,
                    {R"({"model":"Ford","type":"TPMS","id":"01020304","pressure_PSI":35.0,"temperature_C":20.0,)"
                     R"("moving":0,"learn":0,"code":"8c4c4c","unknown":"4c","unknown_3":"0","mic":"CHECKSUM"})"}},
            {"wrong sum", code(inverted_burst("deadbeef8c4c4556")), DECODE_FAIL_OTHER, {}},
            {"not inverted", code(invert(inverted_burst("deadbeef8c4c4555"))), DECODE_FAIL_OTHER, {}},
    });
}

TEST(TpmsCitroen, Checks)
{
    auto burst = [](const std::string &hex) { return code(inverted_burst(hex + "00")); };
    expect_decoder_cases(tpms_citroen, {
            {"message", burst("208abcdef012b54601f8"), 1,
                    {R"({"model":"Citroen","type":"TPMS","id":"8abcdef0","state":"20","flags":1,"repeat":2,)"
                     R"("pressure_kPa":246.884,"temperature_C":20.0,"maybe_battery":1,"mic":"CHECKSUM"})"}},
            {"xor off", burst("208abcdef012b54601f9"), DECODE_FAIL_MIC, {}},
            // the xor still fits: 0xb5 ^ 0xf8 = 0x4d
            {"no pressure", burst("208abcdef0120046014d"), DECODE_ABORT_EARLY, {}},
            {"no temperature", burst("208abcdef012b50001be"), DECODE_ABORT_EARLY, {}},
            // an invalid Manchester pair after 79 bits
            {"cut short", code(inverted_burst("208abcdef012b54601f8").substr(0, 16 + 158) + "000000"),
                    DECODE_FAIL_SANITY, {}},
    });
}

TEST(TpmsRenault, Message)
{
    const char *json = R"({"model":"Renault","type":"TPMS","id":"abcdef","flags":"2c","pressure_kPa":240.0,)"
                       R"("temperature_C":20.0,"mic":"CRC"})";
    std::string burst = inverted_burst("b14032efcdab5aa540");
    expect_decoder_cases(tpms_renault, {
            {"message", code(burst), 1, {json}},
            {"a burst in each row", code(burst) + "/" + code(burst), 2, {json, json}},
            {"CRC off", code(inverted_burst("b14032efcdab5aa541")), DECODE_FAIL_OTHER, {}},
            {"preamble too close to the end", code(burst.substr(0, 159)), DECODE_FAIL_OTHER, {}},
    });
}

// ---- PMV-107J: 111110, then differential Manchester after it

std::string pmv107j_burst(const std::vector<uint8_t> &m)
{
    // two id bits of their own, eight bytes, then a few bits of trailer
    std::string bits = byte_bits({m[0]}).substr(6) + byte_bits({m.begin() + 1, m.end()}) + "0000";
    return "111110" + differential_manchester(bits, '0');
}

TEST(TpmsPmv107j, Message)
{
    expect_decoder_cases(tpms_pmv107j, {
            {"message", code("0101" + pmv107j_burst({0x02, 0xaf, 0x37, 0xbc, 0x50, 0x85, 0x7a, 0x3e, 0x90})), 1,
                    {R"({"model":"PMV-107J","type":"TPMS","id":"0abcdef1","status":16,"battery_ok":1,"counter":2,)"
                     R"("failed":"OK","pressure_kPa":230.64,"temperature_C":22.0,"mic":"CRC"})"}},
            {"CRC off", code(pmv107j_burst({0x02, 0xaf, 0x37, 0xbc, 0x50, 0x85, 0x7a, 0x3e, 0x91})), DECODE_FAIL_OTHER, {}},
    });
}

TEST(TpmsPmv107j, PressureCopyIsLogged)
{
    // copy 0x7b, CRC 0x86 fitting the changed byte
    std::string burst = pmv107j_burst({0x02, 0xaf, 0x37, 0xbc, 0x50, 0x85, 0x7b, 0x3e, 0x86});
    decoder_run run = decoder_run_code(tpms_pmv107j, code(burst).c_str(), 1);
    EXPECT_EQ(run.result, DECODE_FAIL_OTHER);
    EXPECT_TRUE(run.records.empty());
    EXPECT_EQ(run.logs, std::vector<std::string>{
            R"({"src":"tpms_pmv107j_decode","lvl":5,"msg":"Toyota TPMS pressure check error: 85 vs 84"})"});
}

// ---- Kia: ed 71, then 69 Manchester bits

std::string kia_burst(const std::string &message_hex, size_t nbits = 69)
{
    return hex_bits("ed71") + manchester(hex_bits(message_hex, nbits));
}

TEST(TpmsKia, CrcInTheTopFiveBits)
{
    auto json = [](const char *raw) {
        return std::string(R"({"model":"Kia","type":"TPMS","id":"1234abcd","unknown1":"0a","unknown2":"002",)"
                           R"("pressure_PSI":35.0,"temperature_C":25.0,"raw":")") + raw + R"(","mic":"CRC"})";
    };
    expect_decoder_cases(tpms_kia, {
            {"69 bits", code(kia_burst("aaf4b1234abcd50208")), 1, {json("aaf4b1234abcd50208")}},
            // the low three bits of the last byte are not compared
            {"72 bits with other low bits", code(kia_burst("aaf4b1234abcd5020d", 72)), 1, {json("aaf4b1234abcd5020d")}},
            // this message's CRC is 1d: its low bits are never sent, so it cannot match
            {"CRC with low bits set", code(kia_burst("aaf4b1234abcd5051d", 72)), DECODE_FAIL_MIC, {}},
            {"top bits off", code(kia_burst("aaf4b1234abcd50210")), DECODE_FAIL_MIC, {}},
            {"invalid pair inside", code(kia_burst("aaf4b1234abcd50208").substr(0, 100) + "00" + std::string(60, '1')),
                    DECODE_ABORT_LENGTH, {}},
            {"preamble too close to the end", code(kia_burst("aaf4b1234abcd50208").substr(0, 153)), DECODE_FAIL_OTHER, {}},
    });
}

// ---- Elantra 2012: 71 55, then 64 Manchester bits

TEST(TpmsElantra2012, Message)
{
    std::string burst = hex_bits("7155") + manchester(hex_bits("784b0123456705ca"));
    expect_decoder_cases(tpms_elantra2012, {
            {"message", code(burst), 1,
                    {R"({"model":"Elantra2012","type":"TPMS","id":"01234567","pressure_kPa":180.0,"temperature_C":25.0,)"
                     R"("battery_ok":1,"triggered":1,"storage":1,"flags":"5","mic":"CRC"})"}},
            {"CRC off", code(hex_bits("7155") + manchester(hex_bits("784b0123456705cb"))), DECODE_FAIL_MIC, {}},
            {"fewer than 64 bits", code(burst.substr(0, 140)), DECODE_ABORT_LENGTH, {}},
    });
}

// ---- Schrader

TEST(Schrader, FirstGeneration)
{
    expect_decoder_cases(schraeder, {
            // flags 5a; id 0abcdef keeps its leading zero, upper case
            {"message", "{68}005a0abcdef644625", 1,
                    {R"({"model":"Schrader","type":"TPMS","flags":"5a","id":"0ABCDEF","pressure_kPa":250.0,)"
                     R"("temperature_C":20.0,"mic":"CRC"})"}},
            {"CRC off", "{68}005a0abcdef644626", DECODE_FAIL_MIC, {}},
            {"67 bits", "{67}005a0abcdef644625", DECODE_ABORT_LENGTH, {}},
            {"69 bits", "{69}005a0abcdef644625", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(Schrader, EG53MA4)
{
    expect_decoder_cases(schrader_EG53MA4, {
            {"message", "{120}7ffffffffe034000121a2b3c584472", 1,
                    {R"({"model":"Schrader-EG53MA4","type":"TPMS","flags":"03400012","id":"1A2B3C",)"
                     R"("pressure_kPa":220.0,"temperature_F":68.0,"mic":"CHECKSUM"})"}},
            {"sum off", "{120}7ffffffffe034000121a2b3c584473", DECODE_FAIL_MIC, {}},
            {"119 bits", "{119}7ffffffffe034000121a2b3c584472", DECODE_ABORT_LENGTH, {}},
    });
    // zeros where the data bytes are: the sum byte 0 fits, the sanity test goes first
    expect_decoder_cases(schrader_EG53MA4, {
            {"data all zero", "{120}ffffffffff00000000000000000000", DECODE_FAIL_SANITY, {},
                    {R"({"src":"schrader_EG53MA4_decode","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0x00"})"}},
    }, 2);
}

// The preamble f5 55 55 55 e, then 37 inverted Manchester bits
std::string smd3ma4_row(const std::string &message_bits, const std::string &tail = "")
{
    return code(hex_bits("f5555555e") + manchester(invert(message_bits)) + tail);
}

// flags 3, id 12abcd, pressure 150 (30 PSI), check bits 10
const std::string SMD3MA4_MSG = "011" + hex_bits("12abcd") + hex_bits("96") + "10";

TEST(Schrader, SMD3MA4)
{
    const char *json = R"({"model":"Schrader-SMD3MA4","type":"TPMS","flags":3,"id":"12ABCD","pressure_PSI":30.0})";
    std::string bad_pair = hex_bits("f5555555e") + manchester(invert(SMD3MA4_MSG));
    bad_pair[60] = bad_pair[61];
    expect_decoder_cases(schrader_SMD3MA4, {
            {"110 bits", smd3ma4_row(SMD3MA4_MSG), 1, {json}},
            {"117 bits", smd3ma4_row(SMD3MA4_MSG, "1010101"), 1, {json}},
            {"118 bits", smd3ma4_row(SMD3MA4_MSG, "10101010"), DECODE_ABORT_LENGTH, {}},
            {"109 bits", code(hex_bits("f5555555e") + manchester(invert(SMD3MA4_MSG)).substr(0, 73)), DECODE_ABORT_LENGTH, {}},
            {"wrong preamble", code(hex_bits("f5555554e") + manchester(invert(SMD3MA4_MSG))), DECODE_FAIL_SANITY, {}},
            {"wrong fifth nibble", code(hex_bits("f5555555f") + manchester(invert(SMD3MA4_MSG))), DECODE_FAIL_SANITY, {}},
    });
    expect_decoder_cases(schrader_SMD3MA4, {
            {"invalid pair", code(bad_pair), DECODE_FAIL_MIC, {},
                    {R"({"src":"schrader_SMD3MA4_decode","lvl":6,"msg":"invalid Manchester data"})"}},
            {"all zero", smd3ma4_row(std::string(35, '0') + "11"), DECODE_FAIL_SANITY, {},
                    {R"({"src":"schrader_SMD3MA4_decode","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0x00"})"}},
    }, 2);
}

TEST(Schrader, SMD3MA4ParityIsOnlyLogged)
{
    // bytes 62 55 79 b2 d0: x = 0xfc, y = 0xc ^ ((0xfc ^ 0xc0) >> 4) = 0xf,
    // z = 3 ^ 3 = 0: parity 00; check bits 1 and 0
    decoder_run run = decoder_run_code(schrader_SMD3MA4, smd3ma4_row(SMD3MA4_MSG).c_str(), 3);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.logs, std::vector<std::string>{
            R"({"src":"schrader_SMD3MA4_decode","lvl":7,"msg":"Parity: 00 Check: 10","num_rows":1,"codes":["{37}625579b2d0"]})"});
}

// ---- Steelmate: zeros, then bytes inverted and least significant bit first

// The row the Manchester slicer reads from a burst: 16 zero bits (the
// implied one among them), then preamble 01, id, pressure, temperature and
// battery as sent, with the low byte of their sum.
std::string steelmate_row(std::vector<uint8_t> message, int sum_delta = 0)
{
    int sum = 0;
    for (uint8_t b : message)
        sum += b;
    message.push_back(static_cast<uint8_t>(sum + sum_delta));
    std::string bits(16, '0');
    for (uint8_t b : message)
        for (int i = 0; i < 8; ++i)
            bits += (b >> i) & 1 ? '0' : '1';
    return bits;
}

TEST(TpmsSteelmate, Messages)
{
    auto json = [](const char *id, const char *pressure, const char *temperature, int battery) {
        return std::string(R"({"model":"Steelmate","type":"TPMS","id":")") + id + R"(","pressure_PSI":)" + pressure
                + R"(,"temperature_F":)" + temperature + R"(,"battery_mV":)" + std::to_string(battery)
                + R"(,"mic":"CHECKSUM"})";
    };
    // id c3f0, 10 PSI, 74 F, 2.84 V, sum 0x2a0: worked out by hand
    const char *sent = "{72}00007f3cf0d7ad8efa";
    std::string lowest = steelmate_row({0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
    std::string highest = steelmate_row({0x01, 0xff, 0xfe, 0xff, 0xff, 0xff});
    expect_decoder_cases(steelmate, {
            {"a sent burst", sent, 1, {json("c3f0", "10.0", "74.0", 2840)}},
            {"lowest readings", code(lowest), 1, {json("0001", "0", "0", 0)}},
            {"highest readings", code(highest), 1, {json("fffe", "127.5", "255.0", 5100)}},
            {"fewer leading zeros, trailing bits", code(lowest.substr(6) + "0110"), 1, {json("0001", "0", "0", 0)}},
            {"a burst in each row", std::string(sent) + "/" + sent, 2,
                    {json("c3f0", "10.0", "74.0", 2840), json("c3f0", "10.0", "74.0", 2840)}},
            {"sum off", "{72}00007f3cf0d7ad8efb", DECODE_FAIL_MIC, {}},
            {"sum without the preamble", code(steelmate_row({0x01, 0xc3, 0xf0, 0x14, 0x4a, 0x8e}, -1)), DECODE_FAIL_MIC, {}},
            {"one bit short", "{71}00007f3cf0d7ad8efa", DECODE_ABORT_LENGTH, {}},
            {"wrong preamble byte", "{72}0000803cf0d7ad8efa", DECODE_ABORT_EARLY, {}},
    });
}

} // namespace
