// Oregon Scientific decoders, driven through the decoder harness. Version
// 2.1 and 3 messages are written as their nibble values in the order sent;
// the helpers below add the nibble sum, send each nibble least significant
// bit first, double every bit for version 2.1 and put the preamble and sync
// in front, as a sensor does. Version 1 and SL109H rows were worked out by
// hand from their layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "decoder_harness.h"

// Builds Oregon Scientific messages as text rows and checks what three decoders return, output and
// log for them. In the version 2.1 and 3 tests a string of nibble digits, as a rule extended by
// with_sum, goes to v2_code or v3_code, which turns it into sent bits behind a preamble; code_of
// then writes the bits as "{length}hex" for expect_decoder_cases. The version 1 and SL109H tests
// pass such rows as literals. A table entry holds a name, the row, the expected return value, the
// expected JSON messages and, in some tests, the expected log lines. The helpers keep no state
// between calls.
extern const r_decoder oregon_scientific;
extern const r_decoder oregon_scientific_v1;
extern const r_decoder oregon_scientific_sl109h;

namespace {

// Expects one hexadecimal digit and does not check it; another character gives a meaningless value
// that would spoil the sums and bits built from it.
int hex_value(char c)
{
    // Setting bit 0x20 folds upper case to lower, so 'C' and 'c' both give 12. Digits return
    // before that step.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The first k nibbles, their sum modulo 256 (low nibble first), then the
// rest: the checksum every version 2.1 and 3 layout carries.
std::string with_sum(const std::string &head, const std::string &tail = "", int adjust = 0)
{
    // Starting from adjust lets with_sum_from_1 cancel a nibble in advance. The total may begin
    // below zero, but adding that same nibble brings it back to zero or more before the digits are
    // taken.
    int sum = adjust;
    for (char c : head)
        sum += hex_value(c);
    static const char digits[] = "0123456789abcdef";
    // The two masks drop whatever exceeds 255. For "1d20" + TH the nibbles add up to 49, which is
    // 0x31, so "13" is appended: low nibble first, like the other multi-nibble values. The tail
    // comes after the sum and is not counted in it.
    return head + digits[sum & 0x0f] + digits[(sum >> 4) & 0x0f] + tail;
}

// The same with the sum starting at nibble 1, as the energy monitors add it.
std::string with_sum_from_1(const std::string &head, const std::string &tail = "")
{
    // The head must not be empty, since its first digit is read here. For the CM160 message the
    // leading 2 is cancelled, the rest adds up to 27, or 0x1b, and "b1" is appended.
    return with_sum(head, tail, -hex_value(head[0]));
}

// Nibble values as they go on air: least significant bit first.
std::string sent_bits(const std::string &nibbles, unsigned num_bits)
{
    // Nibble 1 becomes 1000 and nibble d becomes 1011. This is the reverse of the bit order in
    // bits_of_hex, so swapping the two helpers would mirror each digit.
    std::string bits;
    for (char c : nibbles) {
        int v = hex_value(c);
        for (int b = 0; b < 4; ++b)
            bits += (v >> b) & 1 ? '1' : '0';
    }
    // Cuts or pads to the exact message length, because layouts need not end on a nibble. The
    // RTGR328N message has 45 nibbles, 180 bits, and is cut to 173; the UVR128 message has 35
    // nibbles, 140 bits, and is filled with zeros up to 148.
    bits.resize(num_bits, '0');
    return bits;
}

std::string bits_of_hex(const std::string &hex)
{
    // Most significant bit first, so the digits read like the row text itself. It serves the
    // preambles, which are given as they appear on air and must not be reversed per nibble.
    std::string bits;
    for (char c : hex)
        for (int b = 3; b >= 0; --b)
            bits += (hex_value(c) >> b) & 1 ? '1' : '0';
    return bits;
}

// Writes bits in the harness's row notation: the bit count in braces, then the bits as hex digits.
// The count is taken from the string, so it stays right when a row does not fill its last digit.
std::string code_of(const std::string &bits)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bits.size(); i += 4) {
        int v = 0;
        // Positions past the end count as zero, which pads the last digit on the right. Seven bits
        // 0101011 give "{7}56": 0101 is 5, and 011 becomes 0110, which is 6.
        for (size_t b = 0; b < 4; ++b)
            v = v * 2 + (i + b < bits.size() && bits[i + b] == '1');
        hex += digits[v];
    }
    return "{" + std::to_string(bits.size()) + "}" + hex;
}

// Version 2.1 sends every message bit b as the pair (not b, b).
std::string v2_pairs(const std::string &nibbles, unsigned num_bits)
{
    // Doubles the length, so 76 message bits take 152 bits on air. Nibbles 1 and d are sent as
    // 1000 and 1011 and become the pairs 6a and 65, the 6a65 seen after the sync in the expected
    // log lines.
    std::string bits;
    for (char b : sent_bits(nibbles, num_bits))
        bits += b == '1' ? "01" : "10";
    return bits;
}

// Preamble pairs, the sync nibble's pairs 0x99, then the message pairs.
std::string v2_code(const std::string &nibbles, unsigned num_bits, const std::string &preamble = "5555555599")
{
    // num_bits counts message bits, before doubling. The default preamble is 40 bits long, so the
    // message pairs start at bit 40, the position the log test expects; a preamble of another
    // length would move it.
    return code_of(bits_of_hex(preamble) + v2_pairs(nibbles, num_bits));
}

// Version 3: preamble of ones, the sync nibble 0xa, the message bits.
std::string v3_code(const std::string &nibbles, unsigned num_bits = 0, const std::string &preamble = "0ffffff5")
{
    // A num_bits of 0 stands for the whole string, four bits per digit. The last digit of the
    // default preamble is 5 because the sync nibble 0xa, 1010, reads 0101 when sent least
    // significant bit first.
    return code_of(bits_of_hex(preamble) + sent_bits(nibbles, num_bits ? num_bits : 4 * nibbles.size()));
}

// A thermo-hygrometer message after the identifier: channel 1, house code
// 0x3b, battery good, 22.5 C, 45 %.
const std::string TH = "1b30" "522" "0" "54" "0";

// Length matters as well as the identifier: THR228N and THN132N both begin with ec40 and are told
// apart by their 76 and 64 bits. When changing a row, keep num_bits in step with its layout.
TEST(OregonScientificV21, EveryLayout)
{
    // Has the closing brace but no opening one, because th puts the brace and the model in front.
    // The three pressure rows strip the last character with substr so that they can append
    // pressure_hPa before closing the object again.
    const char *th_json = R"("id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})";
    auto th = [&](const char *model) { return std::string(R"({"model":")") + model + "\"," + th_json; };
    // Decimal fields run from the lowest digit up: in TH "522" is tenths 5, units 2, tens 2, hence
    // 22.5, and "54" is 45. Wind direction "742" is 247 and gust "421" is 12.4. A following 8
    // makes the temperature negative, as in "5228". Binary fields keep the same order, so "b3" is
    // house code 0x3b, or 59, and "a9" is pressure byte 0x9a. That byte is 154, and BTHR918 adds
    // 795 to reach 949 hPa.
    expect_decoder_cases(oregon_scientific, {
            {"THGR122N", v2_code(with_sum("1d20" + TH, "00"), 76), 1, {th("Oregon-THGR122N")}},
            {"THGR968", v2_code(with_sum("1d30" + TH, "00"), 76), 1, {th("Oregon-THGR968")}},
            // direction 247, average 3.5 m/s, gust 12.4 m/s
            {"WGR968", v2_code(with_sum("3d00" "1b30" "742" "530" "421", "00000"), 94), 1,
                    {R"({"model":"Oregon-WGR968","id":59,"channel":1,"battery_ok":1,"wind_max_m_s":12.4,"wind_avg_m_s":3.5,"wind_dir_deg":247.0})"}},
            // pressure byte 0x9a: 154 + 856 hPa
            {"BHTR968", v2_code(with_sum("5d60" + TH + "a9" "00", "00"), 92), 1,
                    {R"({"model":"Oregon-BHTR968",)" + std::string(th_json).substr(0, std::string(th_json).size() - 1) + R"(,"pressure_hPa":1010.0})"}},
            {"BTHR918", v2_code(with_sum("5d50" + TH + "a9" "00"), 84), 1,
                    {R"({"model":"Oregon-BTHR918",)" + std::string(th_json).substr(0, std::string(th_json).size() - 1) + R"(,"pressure_hPa":949.0})"}},
            // rate digits 1, 2 then tenths 3: 12.3 mm/h; total 5432.1 mm
            {"RGR968", v2_code(with_sum("2d10" "1b30" "213" "12345", "00"), 80), 1,
                    {R"({"model":"Oregon-RGR968","id":59,"channel":1,"battery_ok":1,"rain_rate_mm_h":12.3,"rain_mm":5432.1})"}},
            {"THR228N", v2_code(with_sum("ec40" "1b30" "5228", "00000"), 76), 1,
                    {R"({"model":"Oregon-THR228N","id":59,"channel":1,"battery_ok":1,"temperature_C":-22.5})"}},
            {"THN132N", v2_code(with_sum("ec40" "1b34" "5220", "00"), 64), 1,
                    {R"({"model":"Oregon-THN132N","id":59,"channel":1,"battery_ok":0,"temperature_C":22.5})"}},
            // the 0x?CC3 family keeps channel 4
            {"RTGN129", v2_code(with_sum("acc3" "4b30" "522" "0" "54" "0", "000"), 80), 1,
                    {R"({"model":"Oregon-RTGN129","id":59,"channel":4,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            {"RTGR328N", v2_code(with_sum("ccc3" + TH, std::string(28, '0')), 173), 1, {th("Oregon-RTGR328N")}},
            {"RTGN318", v2_code(with_sum("1cc3" + TH, "00"), 76), 1,
                    {R"({"model":"Oregon-RTGN318","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            // 2024-05-17T08:09:10, the year's digits sent units first
            {"RTGR328N clock", v2_code(with_sum("8ae3" "1b30" "01" "90" "80" "71" "5" "0" "42" "0", "00"), 100), 1,
                    {R"({"model":"Oregon-RTGR328N","id":59,"channel":1,"battery_ok":1,"radio_clock":"2024-05-17T08:09:10"})"}},
            {"THN129", v2_code(with_sum("cc43" "1b30" "5220", "000"), 68), 1,
                    {R"({"model":"Oregon-THN129","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5})"}},
            {"RTHN129", v2_code(with_sum("9cd3" "2b30" "5220", "000"), 68), 1,
                    {R"({"model":"Oregon-RTHN129","id":59,"channel":2,"battery_ok":1,"temperature_C":22.5})"}},
            // pressure 600 + 1 + 2 x 0x9a
            {"BTHGN129", v2_code(with_sum("5d53" + TH + "a9" "10", "00"), 92), 1,
                    {R"({"model":"Oregon-BTHGN129",)" + std::string(th_json).substr(0, std::string(th_json).size() - 1) + R"(,"pressure_hPa":909.0})"}},
            {"UVR128", v2_code(with_sum("ec70" "1b30" "71" "00", std::string(21, '0')), 148), 1,
                    {R"({"model":"Oregon-UVR128","id":59,"uv":17,"battery_ok":1})"}},
            {"THGR328N", v2_code(with_sum("cc23" "4b30" "522" "0" "54" "0", std::string(28, '0')), 173), 1,
                    {R"({"model":"Oregon-THGR328N","id":59,"channel":4,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
    });
}

// Varies one thing at a time on the THGR122N layout: channel, sign, preamble and sync position.
// The message content stays otherwise the same, so a failing row points at one part of the
// decoder.
TEST(OregonScientificV21, FieldsAndFraming)
{
    // In the row with aa pairs, bits 24 to 39 read aa99 where the default preamble has 5599, and
    // the message must still decode. In the late row 24 preamble bits and three extra bits precede
    // 5599, so the message starts at bit 43, not 40.
    expect_decoder_cases(oregon_scientific, {
            // a one-hot channel 4 is channel 3 outside the four-channel sensors
            {"THGR122N channel 4", v2_code(with_sum("1d20" "4b30" "522" "0" "54" "0", "00"), 76), 1,
                    {R"({"model":"Oregon-THGR122N","id":59,"channel":3,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            {"negative temperature", v2_code(with_sum("1d20" "1b30" "520" "8" "54" "0", "00"), 76), 1,
                    {R"({"model":"Oregon-THGR122N","id":59,"channel":1,"battery_ok":1,"temperature_C":-2.5,"humidity":45})"}},
            {"preamble of aa pairs", v2_code(with_sum("1d20" + TH, "00"), 76, "55aaaaaa99"), 1,
                    {R"({"model":"Oregon-THGR122N","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            // the sync pairs three bits late
            {"sync found 3 bits late", code_of(bits_of_hex("555555") + "010" + bits_of_hex("5599") + v2_pairs(with_sum("1d20" + TH, "00"), 76)),
                    1, {R"({"model":"Oregon-THGR122N","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
    });
}

// A failed version 2.1 message goes on to version 3, whose result stands:
// the version 2.1 preamble is no version 3 preamble.
TEST(OregonScientificV21, RejectionsEndInTheVersion3Result)
{
    std::string good = with_sum("1d20" + TH, "00");
    std::string bad_sum = good;
    // The head has 15 nibbles, so index 15 is the low nibble of the sum and index 16 the high one.
    // Setting it to 0 turns 0x31 into 0x30 and leaves the message fields alone.
    bad_sum[15] = '0';
    // The rows share one return value, so it does not tell which version 2.1 check refused the
    // message. The sums of the value and length rows are therefore computed correctly, which
    // leaves the digit, range or length as the reason: "107" reads 70.1 C, just over the limit,
    // and "62" is index 26.
    expect_decoder_cases(oregon_scientific, {
            {"checksum", v2_code(bad_sum, 76), DECODE_ABORT_EARLY, {}},
            {"THGR122N with 80 bits", v2_code(good + "0", 80), DECODE_ABORT_EARLY, {}},
            {"THN132N digit above 9", v2_code(with_sum("ec40" "1b30" "a22" "0", "00"), 64), DECODE_ABORT_EARLY, {}},
            {"THN132N above 70 C", v2_code(with_sum("ec40" "1b30" "107" "0", "00"), 64), DECODE_ABORT_EARLY, {}},
            {"UVR128 index 26", v2_code(with_sum("ec70" "1b30" "62" "00", std::string(21, '0')), 148), DECODE_ABORT_EARLY, {}},
            // an RTGR328N-family clock message of an unknown layout is only checked
            {"0xccc3 with 100 bits", v2_code(with_sum("ccc3" "1b30" "01" "90" "80" "71" "5" "0" "42" "0", "00"), 100),
                    DECODE_ABORT_EARLY, {}},
            {"0xec40 with 72 bits", v2_code(with_sum("ec40" "1b30" "5220", "0000"), 72), DECODE_ABORT_EARLY, {}},
            {"no preamble", "{200}" + std::string(50, '0'), DECODE_ABORT_EARLY, {}},
    });
}

// Since the return value is the same for different version 2.1 failures, the log lines are what
// tells a checksum error from a length error. The lines are listed in the order in which they are
// logged, ending with the version 3 decoder's line when version 2.1 has failed.
TEST(OregonScientificV21, DiagnosticsAtVerbosity1)
{
    // the nibble sum is 0x31; the message says 0x30
    std::string bad_sum = with_sum("1d20" + TH, "00");
    bad_sum[15] = '0';
    std::string code = v2_code(bad_sum, 76);
    // The same row as in the late sync test above. Bits 24 to 26 are the extra 010 and bits 27 to
    // 42 are 5599, so the search has to advance three positions.
    std::string late = code_of(bits_of_hex("555555") + "010" + bits_of_hex("5599") + v2_pairs(with_sum("1d20" + TH, "00"), 76));
    // Builds the line logged for one search step. test_val is the 32-bit window from bit 24 as hex
    // text and stays the same during the search, while pattern and mask move right by j. At j = 3
    // the mask is 1fffe000, and 4ab32d4c masked with it gives 0ab32000, equal to 55990000 shifted
    // by three.
    auto search = [](const char *test_val, int j) {
        // The finished text has 134 characters, so it fits. A longer message would be cut short by
        // snprintf and no longer equal the logged line.
        char msg[160];
        snprintf(msg, sizeof msg,
                R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"OS v2.1 sync byte search - test_val=%s pattern=%08x    mask=%08x"})",
                test_val, 0x55990000u >> j, 0xffff0000u >> j);
        return std::string(msg);
    };
    // The checksum row is a 76-bit message, yet its logged code shows 72 bits, nine whole bytes. A
    // search line is expected for each position tried, including the one that fits: one when 5599
    // stands at bit 24, four in the late row, where decoding starts at bit 24 + 3 + 16 = 43.
    expect_decoder_cases(oregon_scientific, {
            {"checksum error", code, DECODE_ABORT_EARLY, {},
                    {search("55996a65", 0),
                            R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"OS v2.1 Sync test val 55996a65 found, starting decode at bit 40"})",
                            R"j({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"Found sensor_id (00001d20)"})j",
                            R"({"src":"validate_os_checksum","lvl":5,"msg":"Checksum error in Oregon Scientific message.    Expected: 30    Calculated: 31"})",
                            R"({"src":"validate_os_checksum","lvl":5,"msg":"Message","codes":"{72}1d201b305220540030"})",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"Unrecognized Msg in OS v3","codes":")" + code + "\"}"}},
            {"length error", v2_code(with_sum("1d20" + TH, "00"), 72), DECODE_ABORT_EARLY, {},
                    {search("55996a65", 0),
                            R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"OS v2.1 Sync test val 55996a65 found, starting decode at bit 40"})",
                            R"j({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"Found sensor_id (00001d20)"})j",
                            R"({"src":"validate_os_v2_message","lvl":5,"msg":"Bit validation error on Oregon Scientific message. Expected 76 bits, Message","codes":"{72}1d201b305220540130"})",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"Unrecognized Msg in OS v3","codes":")"
                                    + v2_code(with_sum("1d20" + TH, "00"), 72) + "\"}"}},
            // bits 24 to 55 read 4ab32d4c at first; the pattern fits at j = 3
            {"the sync search", late, 1,
                    {R"({"model":"Oregon-THGR122N","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"},
                    {search("4ab32d4c", 0), search("4ab32d4c", 1), search("4ab32d4c", 2), search("4ab32d4c", 3),
                            R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"OS v2.1 Sync test val 4ab32d4c found, starting decode at bit 43"})",
                            R"j({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"Found sensor_id (00001d20)"})j"}},
    }, 1);
}

// Message lengths come from the digit strings here, except where a row passes num_bits. The CM180i
// rows carry no nibble sum, so they use v3_code without with_sum, and the energy monitors with a
// sum count it from nibble 1.
TEST(OregonScientificV3, EveryLayout)
{
    // PCR800 digits run from the lowest up: "4321" is 12.34 and "567890" is 98.765. In the PCR800a
    // row the tens digit a counts as 10, giving 100 + 8.765 = 108.765. Powers are cut to whole
    // watts: 124 / 62.1 is 1.9967 kW, shown as 1996, and 5088 x 1.00625 is 5119.8, shown as 5119.
    // The energy digits "08ee63" are 0x36ee80, or 3600000. The short CM180i row is padded from 96
    // to 132 bits and reports no energy.
    expect_decoder_cases(oregon_scientific, {
            // rate 12.34 in/h, total 98.765 in
            {"PCR800", v3_code(with_sum("2914" "1b30" "4321" "567890", "00")), 1,
                    {R"({"model":"Oregon-PCR800","id":59,"channel":1,"battery_ok":1,"rain_rate_in_h":12.34,"rain_in":98.765})"}},
            {"PCR800a takes any digit", v3_code(with_sum("2d14" "1b30" "4321" "5678a0", "00")), 1,
                    {R"({"model":"Oregon-PCR800a","id":59,"channel":1,"battery_ok":1,"rain_rate_in_h":12.34,"rain_in":108.765})"}},
            {"THGR810", v3_code(with_sum("f824" + TH, "00")), 1,
                    {R"({"model":"Oregon-THGR810","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            // the THGR810 has a fourth channel; its 0xf8b4 twin reads it as 3
            {"THGR810 channel 4", v3_code(with_sum("f824" "4b30" "522" "0" "54" "0", "00")), 1,
                    {R"({"model":"Oregon-THGR810","id":59,"channel":4,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            {"THGR810 0xf8b4", v3_code(with_sum("f8b4" "4b30" "522" "0" "54" "0", "00")), 1,
                    {R"({"model":"Oregon-THGR810","id":59,"channel":3,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
            {"THN802", v3_code(with_sum("c844" "1b34" "5228", "0000")), 1,
                    {R"({"model":"Oregon-THN802","id":59,"channel":1,"battery_ok":0,"temperature_C":-22.5})"}},
            {"UV800", v3_code(with_sum("d874" "1b30" "80" "000", "000")), 1,
                    {R"({"model":"Oregon-UV800","id":59,"channel":1,"battery_ok":1,"uv":8})"}},
            // direction 12 x 22.5, gust 12.4 m/s, average 3.5 m/s
            {"WGR800", v3_code(with_sum("1984" "1b30" "c00" "421" "530", "00")), 1,
                    {R"({"model":"Oregon-WGR800","id":59,"channel":1,"battery_ok":1,"wind_max_m_s":12.4,"wind_avg_m_s":3.5,"wind_dir_deg":270.0})"}},
            {"WGR800 0x1994", v3_code(with_sum("1994" "1b30" "000" "000" "000", "00")), 1,
                    {R"({"model":"Oregon-WGR800","id":59,"channel":1,"battery_ok":1,"wind_max_m_s":0,"wind_avg_m_s":0,"wind_dir_deg":0})"}},
            // house code 7, raw power 124: 124 / 62.1 kW
            {"CM160", v3_code(with_sum_from_1("2107" "00" "c70" + std::string(13, '0'), "00")), 1,
                    {R"({"model":"Oregon-CM160","id":7,"power_W":1996})"}},
            // sequence 0 and 3600000 Ws: 1 kWh; id 0x4210; power 0x13e0 x 1.00625
            {"CM180", v3_code(with_sum_from_1("260124" "0e31" "08ee63" + std::string(7, '0'), "00")), 1,
                    {R"({"model":"Oregon-CM180","id":16912,"battery_ok":1,"power_W":5119,"energy_kWh":1.0,"sequence":0})"}},
            {"CM180 without energy", v3_code(with_sum_from_1("265124" "1e31" "08ee63" + std::string(7, '0'), "00")), 1,
                    {R"({"model":"Oregon-CM180","id":16912,"battery_ok":0,"power_W":5119,"sequence":5})"}},
            // three phases; the energy counter follows the third
            {"CM180i", v3_code("250124" "0230" "0e30" "0040" "08ee63" + std::string(12, '0')), 1,
                    {R"({"model":"Oregon-CM180i","id":16912,"battery_ok":1,"power1_W":805,"power2_W":998,"power3_W":1030,"energy_kWh":1.0,"sequence":0})"}},
            {"CM180i short: no energy", v3_code("250124" "0e30" "0e30" "0040" "08ee63", 132), 1,
                    {R"({"model":"Oregon-CM180i","id":16912,"battery_ok":0,"power1_W":998,"power2_W":998,"power3_W":1030,"sequence":0})"}},
            // the inverted framing: a preamble of zeros
            {"zero preamble", v3_code(with_sum("f824" + TH, "00"), 0, "00000005"), 1,
                    {R"({"model":"Oregon-THGR810","id":59,"channel":1,"battery_ok":1,"temperature_C":22.5,"humidity":45})"}},
    });
}

// Version 3 results reach the caller unchanged, so here the return value does separate the stages:
// framing gives DECODE_ABORT_EARLY, a bad sum DECODE_FAIL_MIC, and bad values or an unknown sensor
// DECODE_FAIL_SANITY. The CM180 is the exception, as its row name says.
TEST(OregonScientificV3, Rejections)
{
    std::string thgr810 = with_sum("f824" + TH, "00");
    std::string bad_sum = thgr810;
    // Index 16 is the high nibble of the sum after the 15-nibble head. The true sum is 62, or
    // 0x3e, sent as "e3"; the change makes it read 0xfe.
    bad_sum[16] = 'f';
    // The value rows keep a correct sum, so the failure comes from the value itself. "105"
    // followed by 8 is -50.1 C, just past the limit, and "075" is a gust of 57.0 m/s. For the
    // length limit, 89 digits make 356 message bits, the first whole nibble count above 352.
    expect_decoder_cases(oregon_scientific, {
            {"checksum", v3_code(bad_sum), DECODE_FAIL_MIC, {}},
            {"THGR810 digit above 9", v3_code(with_sum("f824" "1b30" "5a2" "0" "54" "0", "00")), DECODE_FAIL_SANITY, {}},
            {"THGR810 humidity 99", v3_code(with_sum("f824" "1b30" "522" "0" "99" "0", "00")), DECODE_FAIL_SANITY, {}},
            {"THGR810 below -50 C", v3_code(with_sum("f824" "1b30" "105" "8" "54" "0", "00")), DECODE_FAIL_SANITY, {}},
            {"PCR800 digit above 9", v3_code(with_sum("2914" "1b30" "4321" "5678a0", "00")), DECODE_FAIL_SANITY, {}},
            {"WGR800 digit above 9", v3_code(with_sum("1984" "1b30" "c00" "4a1" "530", "00")), DECODE_FAIL_SANITY, {}},
            {"WGR800 gust of 57 m/s", v3_code(with_sum("1984" "1b30" "c00" "075" "530", "00")), DECODE_FAIL_SANITY, {}},
            {"CM180 checksum is a sanity failure", v3_code("260124" "0e31" "08ee63" + std::string(7, '0') + "00"), DECODE_FAIL_SANITY, {}},
            {"unknown sensor", v3_code(with_sum("1234" + TH, "00")), DECODE_FAIL_SANITY, {}},
            {"no sync", "{96}0ffffff00000000000000000", DECODE_ABORT_EARLY, {}},
            // 55 message bits after the sync are too few for any layout
            {"too short after the sync", code_of(bits_of_hex("0ffffff5") + std::string(55, '1')), DECODE_ABORT_EARLY, {}},
            {"more than 352 message bits", v3_code(std::string(89, '0')), DECODE_ABORT_EARLY, {}},
            {"preamble of neither kind", "{96}0fff7ff5" + std::string(16, '0'), DECODE_ABORT_EARLY, {}},
    });
}

TEST(OregonScientificV3, DiagnosticsAtVerbosity1)
{
    std::string unknown = v3_code(with_sum("1234" + TH, "00"));
    // The message as the decoder logs it, with the preamble and sync removed and the nibbles back
    // in written order. The nibbles of "1234" + TH add up to 43, or 0x2b, hence "b2", and with the
    // tail "00" there are 19 nibbles, 76 bits.
    std::string unknown_msg = "{76}1234" + TH + "b200";
    // Version 2.1 is tried first, so its complaint about the whole row comes before the version 3
    // lines even though the row was never in that format. In the second entry the sum is right and
    // the humidity of 99 alone triggers the sanity message.
    expect_decoder_cases(oregon_scientific, {
            {"unknown sensor", unknown, DECODE_FAIL_SANITY, {},
                    {R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"Badly formatted OS v2.1 message","codes":")" + unknown + "\"}",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"Message received from unrecognized Oregon Scientific v3 sensor."})",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"Message","codes":")" + unknown_msg + "\"}",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"Raw","codes":")" + unknown + "\"}"}},
            {"THGR810 values", v3_code(with_sum("f824" "1b30" "522" "0" "99" "0", "00")), DECODE_FAIL_SANITY, {},
                    {R"({"src":"oregon_scientific_v2_1_decode","lvl":5,"msg":"Badly formatted OS v2.1 message","codes":")"
                                    + v3_code(with_sum("f824" "1b30" "522" "0" "99" "0", "00")) + "\"}",
                            R"({"src":"oregon_scientific_v3_decode","lvl":5,"msg":"THGR810 Message failed values sanity check: temperature_C 22.5C humidity 99%."})"}},
    }, 1);
}

// The return value counts the good rows: two good rows give 2 with two messages, and a bad row
// adds nothing. A row with a wrong length or sum gives 0 instead of an error code, and does not
// keep a later row from being decoded.
TEST(OregonScientificV1, Messages)
{
    // Shared by the rows that carry the 12.5 C message. The sum is 0x45 + 0x25 + 0x01 = 0x6b,
    // whose bit reversal is the final byte d6. When a sum passes 0xff the carry is added back,
    // which the rows with 0x10b and 0x1e0 cover.
    const char *json_12_5 = R"({"model":"Oregon-v1","id":5,"channel":2,"battery_ok":1,"temperature_C":12.5,"mic":"CHECKSUM"})";
    // bytes as sent, each the bit reversal of: 0x45 (channel 2, id 5), 0x25
    // (units 2, tenths 5), 0x01 (tens 1), the sum 0x6b
    expect_decoder_cases(oregon_scientific_v1, {
            {"12.5 C", "{32}a2a480d6", 1, {json_12_5}},
            // flags 0xa: battery low and minus sign; the sum 0x10b wraps to 0x0c
            {"negative, battery low, carry", "{32}a2a48530", 1,
                    {R"({"model":"Oregon-v1","id":5,"channel":2,"battery_ok":0,"temperature_C":-12.5,"mic":"CHECKSUM"})"}},
            // 0x45 0xf5 0xa6: 0.5 + 15 + 60, the sum 0x1e0 wraps to 0xe1
            {"digits are not checked", "{32}a2af6587", 1,
                    {R"({"model":"Oregon-v1","id":5,"channel":2,"battery_ok":0,"temperature_C":-75.5,"mic":"CHECKSUM"})"}},
            {"checksum", "{32}a2a480d7", 0, {}},
            {"33 bits", "{33}a2a480d60", 0, {}},
            {"31 bits", "{31}a2a480d6", 0, {}},
            {"all zeros: a zero checksum is none", "{32}00000000", 0, {}},
            {"two good rows", "{32}a2a480d6/{32}a2a480d6", 2, {json_12_5, json_12_5}},
            {"a bad row, then a good one", "{32}a2a480d7/{32}a2a480d6", 1, {json_12_5}},
    });
    // Three bytes of 0xff add up to 0x2fd, and with the carry added back that is 0xff, the same as
    // the fourth byte. The checksum alone would accept the row, so a separate test for all ones
    // has to refuse it. The expected line has level 6 and needs verbosity 2, where the level 5
    // lines above needed 1.
    expect_decoder_cases(oregon_scientific_v1, {
            {"all ones", "{32}ffffffff", 0, {}, {R"({"src":"oregon_scientific_v1_callback","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0xff"})"}},
    }, 2);
}

// Unlike version 1, one good row ends the work: the entry with -20.0 C and 60.0 C holds two valid
// rows but expects a single message, from the first. A bad checksum gives 0 and lets the next row
// be tried, while a temperature above 60.0 C gives DECODE_FAIL_SANITY.
TEST(OregonScientificSL109H, Messages)
{
    // The row 1914386168 splits into checksum 1, two channel bits, then the remaining fields. The
    // checksum is the low nibble of the sum of the channel and the following nibbles:
    // 2+4+5+0+14+1+8+5+10 is 49, or 0x31, hence 1. Temperatures are 12-bit two's complement in
    // tenths, so 0xfe1 is -31 and reads -3.1 C.
    const char *json_22_5 =
            R"({"model":"Oregon-SL109H","id":90,"channel":2,"temperature_C":22.5,"humidity":45,"status":8,"mic":"CHECKSUM"})";
    // checksum, channel 2, humidity digits 4 and 5, temperature 0x0e1, status
    // 8, id 0x5a
    expect_decoder_cases(oregon_scientific_sl109h, {
            {"22.5 C", "{38}1914386168", 1, {json_22_5}},
            {"below zero, channel field 3", "{38}1d17f86168", 1,
                    {R"({"model":"Oregon-SL109H","id":90,"channel":3,"temperature_C":-3.1,"humidity":45,"status":8,"mic":"CHECKSUM"})"}},
            {"-20.0 C and 60.0 C are accepted", "{38}f667ce0f0c/{38}1914962168", 1,
                    {R"({"model":"Oregon-SL109H","id":195,"channel":1,"temperature_C":-20,"humidity":99,"status":3,"mic":"CHECKSUM"})"}},
            {"60.0 C", "{38}1914962168", 1,
                    {R"({"model":"Oregon-SL109H","id":90,"channel":2,"temperature_C":60.0,"humidity":45,"status":8,"mic":"CHECKSUM"})"}},
            {"60.1 C is rejected", "{38}2914966168", DECODE_FAIL_SANITY, {}},
            {"checksum", "{38}2914386168", 0, {}},
            {"37 bits", "{37}1914386168", 0, {}},
            {"a bad row, then a good one", "{38}2914386168/{38}1914386168", 1, {json_22_5}},
    });
    // A row of zeros has a sum of 0 and a checksum of 0, so it needs its own check before the sum
    // can mean anything. For 60.1 C the raw value 0x259 raises the sum to 50, or 0x32, so checksum
    // 2 is correct and the temperature limit is what refuses the row.
    expect_decoder_cases(oregon_scientific_sl109h, {
            {"all zeros", "{38}0000000000", 0, {}, {R"({"src":"oregon_scientific_sl109h_callback","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0x00"})"}},
            {"checksum", "{38}2914386168", 0, {},
                    {R"({"src":"oregon_scientific_sl109h_callback","lvl":6,"msg":"Checksum error. Expected: 2 Calculated: 1","num_rows":1,"codes":["{38}2914386168"]})"}},
            {"60.1 C", "{38}2914966168", DECODE_FAIL_SANITY, {},
                    {R"({"src":"oregon_scientific_sl109h_callback","lvl":6,"msg":"temperature sanity check failed: 60.1 C"})"}},
    }, 2);
}

} // namespace
