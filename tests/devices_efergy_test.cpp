// Efergy decoders, driven through the decoder harness. Messages are built
// from their fields with the byte sum and the CRC (bit_rows.h reference)
// computed here, then shifted and inverted as the slicer may hand them over.
#include <gtest/gtest.h>

#include <string>

#include "bit_rows.h"
#include "decoder_harness.h"

// Checks what two decoders make of whole messages and of messages spoiled in one place. For each
// decoder one helper turns a few fields into bytes with a matching check value, another writes the
// JSON expected for them, and a test joins the two in a table for expect_decoder_cases. The id
// bytes are fixed in the message helpers and their decimal value in the JSON helpers, so both must
// change together.
extern const r_decoder efergy_e2_classic;
extern const r_decoder efergy_optical;

namespace {

// b0 .. b6 and their sum
byte_vector e2_message(uint8_t b3, unsigned current, uint8_t exponent)
{
    // The id is low byte first: 0x12, 0x34 is 0x3412, the 13330 in e2_json. The current is high
    // byte first, and a negative exponent is passed as its two's complement, 0xFB for -5.
    byte_vector b = {0x01, 0x12, 0x34, b3, static_cast<uint8_t>(current >> 8), static_cast<uint8_t>(current), exponent};
    unsigned sum = 0;
    for (uint8_t v : b)
        sum += v;
    // The cast keeps the low eight bits of the sum. For b3 0x50, current 0x0100 and exponent 8
    // that is 0xA0.
    b.push_back(static_cast<uint8_t>(sum));
    return b;
}

std::string e2_json(int battery, const char *current, int interval, const char *learn)
{
    return R"({"model":"Efergy-e2CT","id":13330,"battery_ok":)" + std::to_string(battery) + R"(,"current":)" + current
            + R"(,"interval":)" + std::to_string(interval) + R"(,"learn":")" + learn + R"(","mic":"CHECKSUM"})";
}

TEST(EfergyE2Classic, Messages)
{
    byte_vector m = e2_message(0x50, 0x0100, 8); // 256 / 2^7 A
    byte_vector bad_sum = m;
    // Flipping a bit of the sum byte leaves the fields intact, so the case fails on the checksum
    // and nothing else.
    bad_sum[7] ^= 0x01;
    const std::string json = e2_json(1, "2.0", 12, "NO");
    // 0x0f inverted is 0xf0; after two leading bits the row starts 0x3c
    byte_vector aligned_f = e2_message(0x50, 0x0100, 8);
    aligned_f[0] = 0x0F;
    // The first byte rose by 0x0E, from 0x01 to 0x0F, so the sum must rise as much, from 0xA0 to
    // 0xAE. That byte does not show in the record, so the same JSON is expected.
    aligned_f[7] = static_cast<uint8_t>(aligned_f[7] + 0x0E);
    bit_row shifted_inverted = bit_row{}.add(0, 2).add(bit_row{}.add(aligned_f).invert().bytes()).add(0x5, 4);
    // Ends the test if the row is not the intended one: 2 + 64 + 4 bits, not byte aligned.
    ASSERT_EQ(shifted_inverted.code().substr(0, 6), "{70}3c");

    // The current is divided by 2^(15 - exponent): 0x8000 with -5 is 32768 / 2^20 = 0.03125.
    // Exponents -5 and 8 pass while -6 and 9 fail, though their sums are right. Bits 4 and 5 of b3
    // give the interval as (n + 1) * 6 s: 0x40 is 6, 0x50 is 12, 0xB0 is 24.
    expect_decoder_cases(efergy_e2_classic, {
            {"aligned", bytes_code(m), 1, {json}},
            {"three leading bits", bit_row{}.add(0x5, 3).add(m).code(), 1, {json}},
            {"shifted two bits, then inverted", shifted_inverted.code(), 1, {json}},
            {"learning, battery low, 24 s", bytes_code(e2_message(0xB0, 0x0100, 8)), 1, {e2_json(0, "2.0", 24, "YES")}},
            {"exponent -5 divides by 2^20", bytes_code(e2_message(0x40, 0x8000, 0xFB)), 1, {e2_json(1, "0.03125", 6, "NO")}},
            {"exponent 9", bytes_code(e2_message(0x40, 0x8000, 0x09)), DECODE_FAIL_SANITY, {}},
            {"exponent -6", bytes_code(e2_message(0x40, 0x8000, 0xFA)), DECODE_FAIL_SANITY, {}},
            {"bad sum", bytes_code(bad_sum), DECODE_FAIL_MIC, {}},
            {"six zero bytes", bytes_code({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}), DECODE_FAIL_SANITY, {}},
            {"63 bits", bytes_code(m).replace(0, 4, "{63}"), DECODE_ABORT_LENGTH, {}},
            {"81 bits", bit_row{}.add(m).add(0, 17).code(), DECODE_ABORT_LENGTH, {}},
            {"64 bits not aligned", bytes_code({0x51, 0x12, 0x34, 0x50, 0x01, 0x00, 0x08, 0xF0}), DECODE_FAIL_SANITY, {}},
            {"80 bits that never align", bytes_code(byte_vector(10, 0x55)), DECODE_FAIL_SANITY, {}},
    });
}

// b0 .. b9 and their CRC
byte_vector optical_message(uint8_t b3, uint8_t pulses)
{
    // Unlike the e2 id, this one is high byte first: 0x0ABCDE is 703710. In b3, 0x10 stands for a
    // 60 s interval and 0x00 for 30 s.
    byte_vector b = {0x0A, 0xBC, 0xDE, b3, 0x00, 0x00, 0x00, 0x00, pulses, 0x00};
    return append_be16(b, crc16_reference(b, 0x1021, 0));
}

std::string optical_json(int rate, int count, const char *energy)
{
    // Mind the keys: "pulses" holds the meter rate, "pulsecount" the pulses received.
    return R"({"model":"Efergy-Optical","id":703710,"pulses":)" + std::to_string(rate) + R"(,"pulsecount":)"
            + std::to_string(count) + R"(,"energy_kWh":)" + energy + R"(,"mic":"CRC"})";
}

TEST(EfergyOptical, Messages)
{
    // 60 pulses in 60 s, once for each meter rate; the energy is computed in
    // single precision
    byte_vector m = optical_message(0x10, 60);
    // One message yields five records in this order, yet the expected return value is 1. The
    // energy is count * 3600 / seconds / rate, so 60 * 60 / 4000 = 0.9.
    const std::vector<std::string> records = {
            optical_json(4000, 60, "0.9"), optical_json(3200, 60, "1.125"), optical_json(2000, 60, "1.8"),
            optical_json(1000, 60, "3.6"), optical_json(500, 60, "7.2"),
    };
    byte_vector bad = m;
    // The CRC bytes still belong to the unchanged message.
    bad[4] = 0x01;
    byte_vector zero_tail = {0x0A, 0xBC, 0xDE, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

    // Replacing the first four characters changes the declared bit count and keeps the hex digits;
    // in the aligning case {99} becomes {96}.
    expect_decoder_cases(efergy_optical, {
            {"60 s interval", bytes_code(m), 1, records},
            {"shifted three bits, then inverted", bit_row{}.add(0, 3).add(bit_row{}.add(m).invert().bytes()).code(), 1, records},
            {"30 s interval", bytes_code(optical_message(0x00, 10)), 1,
                    {optical_json(4000, 10, "0.3"), optical_json(3200, 10, "0.375"), optical_json(2000, 10, "0.6"),
                            optical_json(1000, 10, "1.2"), optical_json(500, 10, "2.4")}},
            {"bad CRC", bytes_code(bad), DECODE_FAIL_MIC, {}},
            {"zero tail", bytes_code(zero_tail), DECODE_FAIL_SANITY, {}},
            {"96 bits that need aligning", bit_row{}.add(0x5, 3).add(m).code().replace(0, 4, "{96}"), DECODE_ABORT_EARLY, {}},
            {"95 bits", bytes_code(m).replace(0, 4, "{95}"), DECODE_ABORT_LENGTH, {}},
            {"101 bits", bit_row{}.add(m).add(0, 5).code(), DECODE_ABORT_LENGTH, {}},
    });
    expect_decoder_cases(efergy_optical, {
            {"bad CRC is logged", bytes_code(bad), DECODE_FAIL_MIC, {},
                    {R"({"src":"efergy_optical_callback","lvl":5,"msg":"CRC error."})"}},
    }, 1);
}

} // namespace
