// AlectoV1 weather sensors through the decoder harness. Messages are packed
// here field by field in the order the sensor sends its bits (values least
// significant bit first), and the check nibble is summed from the sent bit
// characters, apart from the decoder's byte arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder alectov1;

namespace {

using namespace bit_code;

// Sum of the eight nibbles of the first 32 bits, each read least
// significant bit first.
int nibble_sum(const std::string &bits)
{
    int sum = 0;
    for (size_t i = 0; i < 32; i += 4) {
        std::string nibble = bits.substr(i, 4);
        std::reverse(nibble.begin(), nibble.end());
        sum += std::stoi(nibble, nullptr, 2);
    }
    return sum;
}

// `head` is the first 12 bits: id and flags. The checksum nibble follows
// `body` (bits 12 to 31); `check_delta` spoils it.
std::string alecto_row(const std::string &head, const std::string &body, int check_delta = 0)
{
    std::string bits = head + body;
    // the rain message without a button press has its own rule
    bool rain_rule = bits.substr(9, 7) == "1101100";
    int sum = nibble_sum(bits);
    int check = rain_rule ? sum + 7 : 15 - sum;
    return code(bits + lsb_bits(static_cast<unsigned>(check + check_delta) & 0xf, 4));
}

std::string head(unsigned id, const char *flags)
{
    return lsb_bits(id, 8) + flags;
}

std::string th_body(int temp_raw, unsigned bcd_humidity)
{
    return lsb_bits(static_cast<unsigned>(temp_raw) & 0xfff, 12) + lsb_bits(bcd_humidity, 8);
}

std::string rows(const std::string &row, unsigned count)
{
    return repeat_code(row.c_str(), count);
}

const char *TH_JSON =
        R"({"model":"AlectoV1-Temperature","id":101,"channel":1,"battery_ok":1,"temperature_C":21.5,"humidity":47,"mic":"CHECKSUM"})";

TEST(AlectoV1, ThermoHygrometer)
{
    // id 0x65 goes out as 10100110: the channel bits (4 and 5 sent) are 01
    const std::string th = alecto_row(head(0x65, "0000"), th_body(215, 0x47));
    expect_decoder_cases(alectov1, {
            {"three rows", rows(th, 3), 1, {TH_JSON}},
            {"behind a stray row", "{7}fe/" + rows(th, 4), 1, {TH_JSON}},
            // 0x3c goes out as 00111100, channel bits 11
            {"below zero, battery low, button, type 01", rows(alecto_row(head(0x3c, "1011"), th_body(-103, 0x99)), 3), 1,
                    {R"({"model":"AlectoV1-Temperature","id":60,"channel":3,"battery_ok":0,"temperature_C":-10.3,"humidity":99,"mic":"CHECKSUM"})"}},
            {"extremes, type 10", rows(alecto_row(head(0x00, "0100"), th_body(-2048, 0x00)), 3), 1,
                    {R"({"model":"AlectoV1-Temperature","id":0,"channel":0,"battery_ok":1,"temperature_C":-204.8,"humidity":0,"mic":"CHECKSUM"})"}},
            {"highest temperature", rows(alecto_row(head(0xff, "0000"), th_body(2047, 0x10)), 3), 1,
                    {R"({"model":"AlectoV1-Temperature","id":255,"channel":3,"battery_ok":1,"temperature_C":204.7,"humidity":10,"mic":"CHECKSUM"})"}},
            {"only two rows", rows(th, 2), DECODE_ABORT_EARLY, {}},
            {"a single row", th, DECODE_ABORT_EARLY, {}},
            {"checksum off by one", rows(alecto_row(head(0x65, "0000"), th_body(215, 0x47), 1), 3), DECODE_FAIL_MIC, {}},
            {"humidity not BCD", rows(alecto_row(head(0x65, "0000"), th_body(215, 0x4a)), 3), DECODE_FAIL_SANITY, {}},
            {"35-bit rows", rows(code(bit_code::hex_bits(th.substr(4), 35)), 3), DECODE_ABORT_LENGTH, {}},
    });
}

TEST(AlectoV1, Rain)
{
    const std::string rain = alecto_row(head(0x65, "0110"), "1100" + lsb_bits(1234, 16));
    const char *json =
            R"({"model":"AlectoV1-Rain","id":101,"channel":1,"battery_ok":1,"rain_mm":308.5,"mic":"CHECKSUM"})";
    expect_decoder_cases(alectov1, {
            {"two rows", rows(rain, 2), 1, {json}},
            {"battery low, counter full", rows(alecto_row(head(0x65, "1110"), "1100" + lsb_bits(0xffff, 16)), 2), 1,
                    {R"({"model":"AlectoV1-Rain","id":101,"channel":1,"battery_ok":0,"rain_mm":16383.75,"mic":"CHECKSUM"})"}},
            // with the button the ordinary rule applies
            {"button pressed", rows(alecto_row(head(0x65, "0111"), "1100" + lsb_bits(0, 16)), 2), 1,
                    {R"({"model":"AlectoV1-Rain","id":101,"channel":1,"battery_ok":1,"rain_mm":0,"mic":"CHECKSUM"})"}},
            {"a single row", rain, DECODE_ABORT_EARLY, {}},
            {"checksum off by one", rows(alecto_row(head(0x65, "0110"), "1100" + lsb_bits(1234, 16), 1), 2),
                    DECODE_FAIL_MIC, {}},
    });
}

TEST(AlectoV1, Wind)
{
    const std::string speed = alecto_row(head(0x3c, "0110"), "1000" + lsb_bits(0, 8) + lsb_bits(25, 8));
    const std::string direction = alecto_row(head(0x3c, "0110"), "111" + lsb_bits(270, 9) + lsb_bits(40, 8));
    const char *json =
            R"({"model":"AlectoV1-Wind","id":60,"channel":3,"battery_ok":1,"wind_avg_m_s":5.0,"wind_max_m_s":8.0,"wind_dir_deg":270,"mic":"CHECKSUM"})";
    expect_decoder_cases(alectov1, {
            {"speed, then direction and gust", rows(speed, 2) + rows(direction, 2), 1, {json}},
            {"direction and gust first", rows(direction, 3) + rows(speed, 3), 1, {json}},
            {"extremes", rows(alecto_row(head(0x3c, "1111"), "1000" + lsb_bits(0, 8) + lsb_bits(255, 8)), 2)
                            + rows(alecto_row(head(0x3c, "1111"), "111" + lsb_bits(359, 9) + lsb_bits(0, 8)), 2),
                    1,
                    {R"({"model":"AlectoV1-Wind","id":60,"channel":3,"battery_ok":0,"wind_avg_m_s":51.0,"wind_max_m_s":0,"wind_dir_deg":359,"mic":"CHECKSUM"})"}},
            {"speed only", rows(speed, 4), DECODE_ABORT_EARLY, {}},
            {"direction once", rows(speed, 2) + direction, DECODE_ABORT_EARLY, {}},
            {"direction beyond 359", rows(speed, 2) + rows(alecto_row(head(0x3c, "0110"), "111" + lsb_bits(360, 9) + lsb_bits(40, 8)), 2),
                    DECODE_FAIL_SANITY, {}},
            {"speed row with a bad checksum",
                    rows(alecto_row(head(0x3c, "0110"), "1000" + lsb_bits(0, 8) + lsb_bits(25, 8), 3), 2) + rows(direction, 2),
                    DECODE_FAIL_MIC, {}},
            {"unknown sensor message", rows(alecto_row(head(0x3c, "0110"), "0100" + lsb_bits(0, 16)), 2),
                    DECODE_FAIL_SANITY, {}},
    });
}

} // namespace
