// Security sensor decoders (Honeywell 5800, Interlogix, DSC, Visonic
// PowerCode), driven through the decoder harness. Rows are built from the
// message bits; the CRC-16 and the reflected CRC-8 in the tables were
// computed by a separate implementation checked on "123456789", the
// Interlogix parity and the PowerCode nibble check by hand.
#include <gtest/gtest.h>

#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder honeywell;
extern const r_decoder interlogix;
extern const r_decoder dsc_security;
extern const r_decoder dsc_security_ws4945;
extern const r_decoder visonic_powercode;

namespace {

using namespace bit_code;

// ---- Honeywell: eleven ones and a zero, then the message, all inverted

std::string honeywell_row(const std::string &message_hex, const std::string &before = "")
{
    return code(invert(before + "111111111110" + hex_bits(message_hex)));
}

std::string honeywell_json(int channel, int event, const char *state, int contact, int battery_ok)
{
    return R"({"model":"Honeywell-Security","id":107187,"channel":)" + std::to_string(channel)
            + R"(,"event":)" + std::to_string(event) + R"(,"state":")" + state
            + R"(","contact_open":)" + std::to_string(contact)
            + R"(,"reed_open":0,"alarm":0,"tamper":0,"battery_ok":)" + std::to_string(battery_ok)
            + R"(,"heartbeat":0,"mic":"CRC"})";
}

TEST(Honeywell, ChannelSelectsThePolynomial)
{
    expect_decoder_cases(honeywell, {
            // id 1a2b3 (107187) on channel 8: polynomial 0x8005
            {"channel 8, open", honeywell_row("81a2b380359d"), 1, {honeywell_json(8, 128, "open", 1, 1)}},
            {"channel 8, low battery", honeywell_row("81a2b30836ad"), 1, {honeywell_json(8, 8, "closed", 0, 0)}},
            {"channel 8 with the other polynomial", honeywell_row("81a2b380f5e0"), DECODE_FAIL_MIC, {}},
            {"channel 10: polynomial 0x8050", honeywell_row("a1a2b38085d0"), 1, {honeywell_json(10, 128, "open", 1, 1)}},
            {"after noise", honeywell_row("81a2b380359d", "0100"), 1, {honeywell_json(8, 128, "open", 1, 1)}},
            {"CRC off", honeywell_row("81a2b380359c"), DECODE_FAIL_MIC, {}},
            {"id and CRC zero", honeywell_row("800000800000"), DECODE_ABORT_EARLY, {}},
    });
}

TEST(Honeywell, Lengths)
{
    std::string row = honeywell_row("81a2b380359d");
    // 70 bits, but the preamble at bit 12 leaves 46
    std::string late = code(invert(std::string(12, '0') + "111111111110" + hex_bits("81a2b380359d", 46)));
    expect_decoder_cases(honeywell, {
            {"two rows, one good", row + "/" + row, DECODE_ABORT_LENGTH, {}},
            {"59 bits", code(hex_bits(row.substr(4), 59)), DECODE_ABORT_LENGTH, {}},
            {"too few bits after the preamble", late, DECODE_ABORT_LENGTH, {}},
            {"no preamble", code(std::string(80, '0')), DECODE_ABORT_LENGTH, {}},
    });
}

TEST(Honeywell, LongMessagesAreLogged)
{
    expect_decoder_cases(honeywell, {
            {"48 bits: no log", honeywell_row("81a2b380359d"), 1, {honeywell_json(8, 128, "open", 1, 1)}},
            {"64 bits", honeywell_row("81a2b380359d0f0f"), 1, {honeywell_json(8, 128, "open", 1, 1)},
                    {R"({"src":"honeywell_decode","lvl":5,"msg":"","codes":"{64}81a2b380359d0f0f"})"}},
            {"at most 80 bits", honeywell_row("81a2b380359d0f0f0f0f0f"), 1, {honeywell_json(8, 128, "open", 1, 1)},
                    {R"({"src":"honeywell_decode","lvl":5,"msg":"","codes":"{80}81a2b380359d0f0f0f0f"})"}},
    }, 1);
}

// ---- Interlogix: zeros up to the preamble 00000001, then 46 bits

std::string interlogix_row(const std::string &message_hex, unsigned leading_zeros = 3)
{
    return code(std::string(leading_zeros, '0') + "00000001" + hex_bits(message_hex, 46));
}

std::string interlogix_json(const char *subtype, const char *id, int battery_ok, const char *s1, const char *s2,
        const char *s3, const char *s4, const char *s5, const char *raw)
{
    return std::string(R"({"model":"Interlogix-Security","subtype":")") + subtype + R"(","id":")" + id
            + R"(","battery_ok":)" + std::to_string(battery_ok) + R"(,"switch1":")" + s1 + R"(","switch2":")" + s2
            + R"(","switch3":")" + s3 + R"(","switch4":")" + s4 + R"(","switch5":")" + s5
            + R"(","raw_message":")" + raw + R"("})";
}

TEST(Interlogix, Devices)
{
    // contact a51234 (type 10); state bytes 44 11; parity 01
    const std::string contact = interlogix_json("contact", "a51234", 1, "OPEN", "CLOSED", "CLOSED", "OPEN", "CLOSED", "441140");
    expect_decoder_cases(interlogix, {
            {"contact, 57 bits", interlogix_row("2c48a5441140"), 1, {contact}},
            {"contact, 64 bits", interlogix_row("2c48a5441140", 10), 1, {contact}},
            {"key fob, button 1", interlogix_row("2c488f040080"), 1,
                    {interlogix_json("keyfob", "f11234", 1, "CLOSED", "OPEN", "OPEN", "OPEN", "OPEN", "040080")}},
            {"key fob, no known button", interlogix_row("2c488f060000"), 1,
                    {interlogix_json("keyfob", "f11234", 1, "OPEN", "OPEN", "OPEN", "OPEN", "OPEN", "060000")}},
            {"65 bits", interlogix_row("2c48a5441140", 11), DECODE_ABORT_LENGTH, {}},
            {"56 bits", code((std::string(3, '0') + "00000001" + hex_bits("2c48a5441140")).substr(0, 56)), DECODE_ABORT_LENGTH, {}},
            {"two rows", interlogix_row("2c48a5441140") + "/" + interlogix_row("2c48a5441140"), DECODE_ABORT_EARLY, {}},
            {"id bytes zero", interlogix_row("000000441140"), DECODE_FAIL_SANITY, {}},
            {"id bytes ones", interlogix_row("ffffff441140"), DECODE_FAIL_SANITY, {}},
            {"state bytes zero", interlogix_row("2c48a5000000"), DECODE_FAIL_SANITY, {}},
    });
}

TEST(Interlogix, MessageMustFitAfterThePreamble)
{
    // The preamble at bit 7 of a 60-bit row leaves 45 bits; the missing last
    // bit would read as the 0 it is in this message, which passes the parity.
    std::string row = std::string(14, '0') + "1" + hex_bits("2c48a5441140", 45);
    ASSERT_EQ(row.size(), 60u);
    expect_decoder_cases(interlogix, {
            {"one bit short", code(row), DECODE_ABORT_LENGTH, {}},
            {"complete", code(row.substr(1) + "00"), 1,
                    {interlogix_json("contact", "a51234", 1, "OPEN", "CLOSED", "CLOSED", "OPEN", "CLOSED", "441140")}},
    });
}

TEST(Interlogix, FailuresAreLogged)
{
    expect_decoder_cases(interlogix, {
            {"no preamble", code(std::string(60, '1')), DECODE_FAIL_SANITY, {},
                    {R"({"src":"interlogix_decode","lvl":6,"msg":"Preamble not found, bit_offset: 60"})"}},
            {"parity", interlogix_row("2c48a5441040"), DECODE_FAIL_MIC, {},
                    {R"x({"src":"interlogix_decode","lvl":5,"msg":"Parity check failed (1 0)"})x"}},
    }, 2);
}

// ---- DSC: start nibble, four bytes each after a 1, CRC byte

std::string dsc_bits(const std::vector<uint8_t> &d, const std::string &start = "1111")
{
    std::string bits = start;
    for (size_t i = 0; i < d.size(); ++i)
        bits += (i ? "1" : "") + byte_bits({d[i]});
    return bits;
}

std::string dsc_row(const std::vector<uint8_t> &d, const std::string &start = "1111")
{
    return code(dsc_bits(d, start));
}

std::string dsc_json(int closed, int event, int tamper, int battery_ok, int xactivity, int xtamper1, int xtamper2,
        int exception, int status, const char *status_hex)
{
    auto n = [](int v) { return std::to_string(v); };
    return R"({"model":"DSC-Security","id":1223629,"closed":)" + n(closed) + R"(,"event":)" + n(event)
            + R"(,"tamper":)" + n(tamper) + R"(,"battery_ok":)" + n(battery_ok) + R"(,"xactivity":)" + n(xactivity)
            + R"(,"xtamper1":)" + n(xtamper1) + R"(,"xtamper2":)" + n(xtamper2) + R"(,"exception":)" + n(exception)
            + R"(,"esn":"12abcd","status":)" + n(status) + R"(,"status_hex":")" + status_hex + R"(","mic":"CRC"})";
}

TEST(Dsc, StatusBits)
{
    // esn 12abcd
    const std::string a3 = dsc_json(1, 1, 0, 1, 1, 0, 0, 0, 163, "a3");
    expect_decoder_cases(dsc_security, {
            {"status a3", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}), 1, {a3}},
            {"status 01: no tamper", dsc_row({0x01, 0x12, 0xab, 0xcd, 0x68}), 1, {dsc_json(0, 1, 0, 1, 0, 0, 0, 1, 1, "01")}},
            {"status 11: tamper", dsc_row({0x11, 0x12, 0xab, 0xcd, 0x30}), 1, {dsc_json(0, 1, 1, 1, 0, 0, 1, 1, 17, "11")}},
            {"status 48: low battery", dsc_row({0x48, 0x12, 0xab, 0xcd, 0xd1}), 1, {dsc_json(0, 0, 1, 0, 0, 1, 0, 1, 72, "48")}},
            {"two rows, one result", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}) + "/" + dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}),
                    1, {a3, a3}},
            {"a good row, then a bad one", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}) + "/{8}ff", 1, {a3}},
            {"70 bits", code(dsc_bits({0xa3, 0x12, 0xab, 0xcd, 0xad}) + std::string(22, '1')), 1, {a3}},
            {"CRC off", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xac}), DECODE_FAIL_MIC, {}},
            {"start nibble zero", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}, "0000"), DECODE_ABORT_EARLY, {}},
            {"sync bit missing", code(dsc_bits({0xa3, 0x12, 0xab, 0xcd, 0xad}).replace(12, 1, "0")),
                    DECODE_ABORT_EARLY, {}},
            {"all ones", dsc_row({0xff, 0xff, 0xff, 0xff, 0xff}), DECODE_FAIL_SANITY, {}},
            {"empty row", "{0}", DECODE_ABORT_EARLY, {}},
            {"no rows", "", DECODE_FAIL_OTHER, {}},
    });
    expect_decoder_cases(dsc_security_ws4945, {
            {"the slower variant", dsc_row({0xa3, 0x12, 0xab, 0xcd, 0xad}), 1, {a3}},
    });
}

TEST(Dsc, RowLengthsAndCrcAreLogged)
{
    std::string bits = dsc_bits({0xa3, 0x12, 0xab, 0xcd, 0xac});
    expect_decoder_cases(dsc_security, {
            {"47 bits", code(bits.substr(0, 47)), DECODE_ABORT_EARLY, {},
                    {R"({"src":"dsc_callback","lvl":6,"msg":"row 0 bit count 47"})",
                            R"({"src":"dsc_callback","lvl":6,"msg":"row 0 invalid bit count 47"})"}},
            {"71 bits", code(bits + std::string(23, '0')), DECODE_ABORT_EARLY, {},
                    {R"({"src":"dsc_callback","lvl":6,"msg":"row 0 bit count 71"})",
                            R"({"src":"dsc_callback","lvl":6,"msg":"row 0 invalid bit count 71"})"}},
            {"sync bits", code(std::string(4, '1') + std::string(44, '0')), DECODE_ABORT_EARLY, {},
                    {R"({"src":"dsc_callback","lvl":6,"msg":"row 0 bit count 48"})",
                            R"({"src":"dsc_callback","lvl":6,"msg":"Invalid start/sync bits ","codes":"{40}f000000000"})"}},
            {"bad CRC", code(bits), DECODE_FAIL_MIC, {},
                    {R"({"src":"dsc_callback","lvl":6,"msg":"row 0 bit count 48"})",
                            R"({"src":"dsc_callback","lvl":5,"msg":"Contact Raw Data","codes":"{40}a312abcdac"})",
                            R"({"src":"dsc_callback","lvl":5,"msg":"Contact bad CRC: 12ABCD, Status: A3, CRC: AC"})"}},
    }, 2);
}

// ---- Visonic PowerCode: 37-bit rows, one leading bit, sent four times

std::string powercode_rows(const std::string &hex, unsigned repeats = 4)
{
    std::string row = code("0" + hex_bits(hex));
    return repeat_code(row.c_str(), repeats);
}

TEST(VisonicPowercode, Messages)
{
    const char *alarm = R"({"model":"Visonic-Powercode","id":"5a1b2c","tamper":0,"alarm":1,"battery_ok":1,"else":0,)"
                        R"("restore":0,"supervised":0,"spidernet":0,"repeater":0,"mic":"CHECKSUM"})";
    expect_decoder_cases(visonic_powercode, {
            {"alarm", powercode_rows("5a1b2c40f"), 1, {alarm}},
            {"tamper, low battery, supervision", powercode_rows("5a1b2ca45"), 1,
                    {R"({"model":"Visonic-Powercode","id":"5a1b2c","tamper":1,"alarm":0,"battery_ok":0,"else":0,)"
                     R"("restore":0,"supervised":1,"spidernet":0,"repeater":0,"mic":"CHECKSUM"})"}},
            {"five repeats", powercode_rows("5a1b2c40f", 5), 1, {alarm}},
            {"three repeats", powercode_rows("5a1b2c40f", 3), DECODE_ABORT_LENGTH, {}},
            {"a noise row first", "{12}abc" + powercode_rows("5a1b2c40f"), DECODE_ABORT_LENGTH, {}},
            {"38-bit rows", repeat_code(code("00" + hex_bits("5a1b2c40f")).c_str(), 4), DECODE_ABORT_LENGTH, {}},
            {"check off", powercode_rows("5a1b2c40e"), DECODE_FAIL_MIC, {}},
    });
    expect_decoder_cases(visonic_powercode, {
            {"all zero", powercode_rows("000000000"), DECODE_FAIL_SANITY, {},
                    {R"({"src":"visonic_powercode_decode","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0x00"})"}},
            {"status is logged", powercode_rows("5a1b2c40f"), 1, {alarm},
                    {R"({"src":"visonic_powercode_decode","lvl":6,"msg":"data byte is 40"})"}},
    }, 2);
}

} // namespace
