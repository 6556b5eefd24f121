// Honeywell CM921 decoder, driven through the decoder harness. Each frame is
// built as the thermostat sends it: the preamble, then serial characters
// (start bit, eight data bits least significant first, stop bit) holding
// the header 33 55 53, the message bytes in Manchester code two characters
// each, and the trailer 35 55. The check byte makes the message sum 0; the
// tests work it out themselves unless a case needs a wrong one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_code.h"
#include "decoder_harness.h"

// Builds thermostat rows as strings of bit characters, runs them through the decoder and checks
// the records, result codes and log lines that come back. Message bytes enter cm921_bits, which
// appends the check byte and passes them through manchester_chars and serial_chars; cm921_frame
// turns the finished bits into a row code. A cm921_framing lets a case spoil the header, trailer
// or check byte while the rest stays valid. Tests that edit or count single bits take the string
// from cm921_bits and convert it with code themselves.
extern const r_decoder honeywell_cm921;

namespace {

using namespace bit_code;

// 30 bits long, so the first start bit of the header stands at index 30. The expected start=30 log
// line and the bit edits in the Framing test rely on this length.
const char *CM921_PREAMBLE = "010101010101111111110000000001";

// The defaults give a valid frame, so a case names just the field it wants to spoil. Header and
// trailer go out as plain serial characters, outside both the Manchester code and the sum.
struct cm921_framing {
    std::vector<uint8_t> header = {0x33, 0x55, 0x53};
    std::vector<uint8_t> trailer = {0x35, 0x55};
    // Added to the correct check byte: with 1, the message bytes sum to 1 modulo 256 instead of 0.
    int sum_error = 0;
};

std::vector<uint8_t> manchester_chars(const std::vector<uint8_t> &message)
{
    // Each byte becomes 16 half bits, so the string length is a multiple of 8 and the substr calls
    // below always get full groups.
    std::string half = manchester(byte_bits(message));
    std::vector<uint8_t> chars;
    for (size_t i = 0; i < half.size(); i += 8)
        chars.push_back(static_cast<uint8_t>(std::stoi(half.substr(i, 8), nullptr, 2)));
    return chars;
}

// Takes the message by value because the check byte is appended to it.
std::string cm921_bits(std::vector<uint8_t> message, const cm921_framing &f = {})
{
    int sum = 0;
    for (uint8_t b : message)
        sum += b;
    // The cast keeps the low 8 bits of the negated sum. For 14 ab cd ef 12 34 00 the sum is 705,
    // or c1 modulo 256, so the check byte is 3f. It must be appended before the Manchester step,
    // since it is coded like the rest of the message.
    message.push_back(static_cast<uint8_t>(-sum + f.sum_error));
    std::vector<uint8_t> chars = f.header;
    for (uint8_t c : manchester_chars(message))
        chars.push_back(c);
    chars.insert(chars.end(), f.trailer.begin(), f.trailer.end());
    return CM921_PREAMBLE + serial_chars(chars) + "1111";
}

std::string cm921_frame(std::vector<uint8_t> message, const cm921_framing &f = {})
{
    return code(cm921_bits(std::move(message), f));
}

// The entries are ready-made JSON members without a leading comma, in the order the record is
// expected to hold them.
std::string cm921_json(const std::string &ids, const std::string &entries)
{
    return R"({"model":"Honeywell-CM921","mic":"CHECKSUM","ids":")" + ids + "\"," + entries + "}";
}

TEST(HoneywellCm921, Commands)
{
    // one address after header 14, two after 18, none after 00
    const std::vector<uint8_t> one = {0x14, 0xab, 0xcd, 0xef};
    // Header byte 18 is followed by two addresses, which the record shows as two groups of six hex
    // digits separated by a space.
    const std::vector<uint8_t> two = {0x18, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Takes the head by value, so one and two stay unchanged and can start many cases.
    auto msg = [](std::vector<uint8_t> head, std::vector<uint8_t> rest) {
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    // After the addresses come a two-byte command, a length byte and the payload. Setpoints and
    // temperatures are in hundredths: 07d0 is 2000, so 20.0, and ff38 is 653.36 unsigned but -2
    // signed. Demand, relay state and status count in 1/200, so c8 is 1.0; cycle rate and on/off
    // times count in quarters, so 18 is 6.0. The hour uses the low five bits of its byte, 8a
    // giving 10. The zone temperature text holds a parenthesis before a quote, which would end a
    // plain raw string, hence the x delimiter.
    expect_decoder_cases(honeywell_cm921, {
            {"setpoint, command after two addresses", cm921_frame(msg(two, {0x23, 0x09, 0x03, 0x01, 0x07, 0xd0})), 1,
                    {cm921_json("010203 040506", R"("zone":1,"setpoint":20.0)")}},
            {"setpoint is unsigned", cm921_frame(msg(one, {0x23, 0x09, 0x03, 0x02, 0xff, 0x38})), 1,
                    {cm921_json("abcdef", R"("zone":2,"setpoint":653.36)")}},
            {"zone temperatures are signed", cm921_frame(msg(one, {0x30, 0xc9, 0x06, 0x01, 0x07, 0xd0, 0x02, 0xff, 0x38})), 1,
                    {cm921_json("abcdef", R"x("temperature (zone 1)":20.0,"temperature (zone 2)":-2)x")}},
            {"demand", cm921_frame(msg(one, {0x00, 0x08, 0x02, 0xfc, 0xc8})), 1,
                    {cm921_json("abcdef", R"("domain_id":252,"demand":1.0)")}},
            {"demand with a wrong length", cm921_frame(msg(one, {0x00, 0x08, 0x03, 0xfc, 0xc8, 0x00})), 1,
                    {cm921_json("abcdef", R"("unknown":8)")}},
            {"failsafe", cm921_frame(msg(one, {0x00, 0x09, 0x03, 0x00, 0x01, 0x00})), 1,
                    {cm921_json("abcdef", R"("device_number":0,"failsafe_mode":"20-80")")}},
            {"failsafe off", cm921_frame(msg(one, {0x00, 0x09, 0x03, 0x07, 0x00, 0x00})), 1,
                    {cm921_json("abcdef", R"("device_number":7,"failsafe_mode":"off")")}},
            {"failsafe unknown", cm921_frame(msg(one, {0x00, 0x09, 0x03, 0x07, 0x02, 0x00})), 1,
                    {cm921_json("abcdef", R"("device_number":7,"failsafe_mode":"unknown")")}},
            {"boiler parameters", cm921_frame(msg(one, {0x11, 0x00, 0x08, 0x00, 0x18, 0x04, 0x10, 0x00, 0x01, 0xf4, 0xff})), 1,
                    {cm921_json("abcdef", R"("domain_id":0,"cycle_rate":6.0,"minimum_on_time":1.0,"minimum_off_time":4.0,)"
                                          R"("proportional_band_width":5.0)")}},
            {"boiler parameters, short form", cm921_frame(msg(one, {0x11, 0x00, 0x05, 0xfc, 0x0c, 0x02, 0x01, 0x00})), 1,
                    {cm921_json("abcdef", R"("domain_id":252,"cycle_rate":3.0,"minimum_on_time":0.5,"minimum_off_time":0.25)")}},
            {"ticker, no addresses", cm921_frame({0x00, 0x1f, 0xd4, 0x03, 0x00, 0x12, 0x34}), 1,
                    {cm921_json("", R"("ticker":4660)")}},
            {"date and time", cm921_frame(msg(one, {0x31, 0x3f, 0x09, 0x00, 0xfc, 0x1e, 0x0f, 0x8a, 0x0c, 0x05, 0x07, 0xe8})), 1,
                    {cm921_json("abcdef", R"("datetime":"10:15:30 12-05-2024")")}},
            {"time request", cm921_frame(msg(one, {0x31, 0x3f, 0x01, 0x05})), 1,
                    {cm921_json("abcdef", R"("time_request":5)")}},
            {"heat demand", cm921_frame(msg(one, {0x31, 0x50, 0x02, 0x02, 0xc8})), 1,
                    {cm921_json("abcdef", R"("zone":2,"heat_demand":200)")}},
            {"relay state", cm921_frame(msg(one, {0x3b, 0x00, 0x02, 0xfc, 0xc8})), 1,
                    {cm921_json("abcdef", R"("domain_id":252,"state":1.0)")}},
            {"status", cm921_frame(msg(one, {0x3e, 0xf0, 0x03, 0x00, 0x64, 0xff})), 1,
                    {cm921_json("abcdef", R"("status":0.5)")}},
            {"boiler modulation and flame", cm921_frame(msg(one, {0x3e, 0xf0, 0x06, 0x00, 0xc8, 0x00, 0x0a, 0x00, 0x00})), 1,
                    {cm921_json("abcdef", R"("boiler_modulation_level":1.0,"flame_status":10)")}},
            {"unknown command", cm921_frame(msg(one, {0x12, 0x34, 0x00})), 1, {cm921_json("abcdef", R"("unknown":4660)")}},
            // the payload runs into the check byte and past the message: those bytes read fc
            {"payload past the message", cm921_frame({0x00, 0x23, 0x09, 0x03, 0x01}), 1,
                    {cm921_json("", R"("zone":1,"setpoint":647.64)")}},
            {"a single byte", cm921_frame({}), 1,
                    {cm921_json("fcfcfc fcfcfc fcfcfc", R"("unknown":64764)")}},
    });
}

// The length byte 0x10 counts the zone and five triples of parameter, size and value: 1 + 5 * 3 =
// 16. An unknown parameter must not stop the ones after it from being read, so cb comes last.
TEST(HoneywellCm921, UnknownParametersAreLogged)
{
    // zone 1; parameters c8 = 80, c9 = 120, cc (skipped), cd (unknown), cb = 16
    std::string bits = cm921_bits({0x14, 0xab, 0xcd, 0xef, 0x10, 0x30, 0x10, 0x01, 0xc8, 0x01, 0x50, 0xc9, 0x01, 0x78,
            0xcc, 0x01, 0x01, 0xcd, 0x01, 0x05, 0xcb, 0x01, 0x10});
    std::string row = code(bits);
    // The logged length runs from the first start bit to the end of the row, the four closing ones
    // included. Here 24 message bytes give 48 characters, plus 5 for header and trailer: 530 bits,
    // and 4 more make 534.
    expect_decoder_cases(honeywell_cm921, {
            {"parameters", row, 1,
                    {cm921_json("abcdef", R"("zone_idx":1,"max_flow_temp":80,"pump_run_time":120,"min_flow_temp":16)")},
                    {R"({"src":"honeywell_cm921_decode","lvl":5,"msg":"","codes":")" + row + "\"}",
                            R"({"src":"honeywell_cm921_decode","lvl":5,"msg":"preamble_start=0 start=30 len=)"
                                    + std::to_string(bits.size() - 30) + "\"}",
                            R"({"src":"honeywell_cm921_interpret_message","lvl":5,"msg":"Unknown parameter to 0x1030: cd02d=0005"})"}},
    }, 1);
}

TEST(HoneywellCm921, Framing)
{
    // Command 1234 with a zero length is reported as unknown 4660, so the valid case depends on
    // framing and not on any payload format.
    const std::vector<uint8_t> message = {0x14, 0xab, 0xcd, 0xef, 0x12, 0x34, 0x00};
    const std::string json = cm921_json("abcdef", R"("unknown":4660)");
    std::string good = cm921_bits(message);
    std::string bad_start = good;
    bad_start[30] = '1';
    // a character that is no Manchester pair in the middle of the message
    std::string bad_pair = good;
    // Skips the preamble, five characters of 10 bits and a start bit. Characters 0 to 2 are the
    // header and 3 and 4 the first message byte, so this hits the first half of ab. Both halves of
    // a Manchester bit must differ, which 00 breaks.
    bad_pair.replace(30 + 5 * 10 + 1, 2, "00");
    // 59 bits are one short of the preamble and three header characters, 30 + 30. Two rows are
    // refused even though each is good by itself.
    expect_decoder_cases(honeywell_cm921, {
            {"trailer 35 55 55", cm921_frame(message, {.trailer = {0x35, 0x55, 0x55}}), 1, {json}},
            {"header 33 55 54", cm921_frame(message, {.header = {0x33, 0x55, 0x54}}), DECODE_FAIL_SANITY, {}},
            {"trailer not ending in 55", cm921_frame(message, {.trailer = {0x35, 0x55, 0x53}}), DECODE_FAIL_SANITY, {}},
            {"trailer 36 55", cm921_frame(message, {.trailer = {0x36, 0x55}}), DECODE_FAIL_SANITY, {}},
            {"start bit 1", code(bad_start), DECODE_FAIL_SANITY, {}},
            {"bad Manchester pair", code(bad_pair), DECODE_ABORT_LENGTH, {}},
            {"sum off by one", cm921_frame(message, {.sum_error = 1}), DECODE_FAIL_MIC, {}},
            {"no preamble", code(std::string(200, '1')), DECODE_ABORT_LENGTH, {}},
            {"59 bits", code(good.substr(0, 59)), DECODE_ABORT_LENGTH, {}},
            {"two rows", code(good) + "/" + code(good), DECODE_ABORT_LENGTH, {}},
            {"no message between header and trailer", code(CM921_PREAMBLE + serial_chars({0x33, 0x55, 0x53, 0x35, 0x55})),
                    DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
