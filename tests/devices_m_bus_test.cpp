// Wireless M-Bus decoders, driven through the decoder harness with whole
// telegrams built here: the link header and data records as a meter would
// send them, the CRC blocks of format A or B computed by the bit-serial
// reference of bit_rows.h, and the radio mode's framing (NRZ, the
// 3-out-of-6 code of mode T, Manchester) applied on top.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bit_rows.h"
#include "decoder_harness.h"

// Sends synthetic meter telegrams through the mode C/T, S, R and F decoders and compares results,
// JSON records and, in some cases, log lines. Data records go through short_header and telegram,
// then format_a or format_b adds the CRCs, and a framing helper turns the frame into a row. The
// expected JSON is put together from the same CRC-free telegram by meter_head and ci_7a, so a test
// keeps that telegram next to the frame. The tests move from record contents over headers and
// frame formats to the radio modes, and share constants and helpers but no mutable state.
extern const r_decoder m_bus_mode_c_t;
extern const r_decoder m_bus_mode_s;
extern const r_decoder m_bus_mode_r;
extern const r_decoder m_bus_mode_f;
extern const r_decoder m_bus_mode_c_t_downlink;

namespace {

// ---- Telegrams -------------------------------------------------------------

// The CRC of the radio link: CRC-16/EN-13757, polynomial 0x3d65, init 0,
// inverted.
uint16_t mbus_crc(const byte_vector &b)
{
    // The complement is taken in int, because uint16_t is promoted first; the cast cuts it back to
    // 16 bits, so the result can be compared and appended as two bytes.
    return static_cast<uint16_t>(~crc16_reference(b, 0x3D65, 0));
}

TEST(MbusReference, CrcIsTheCataloguedEn13757Crc)
{
    // 0xC2B7 is the published check value of this CRC over the digits 1 to 9. It ties the
    // reference down before other tests build frames with it.
    EXPECT_EQ(mbus_crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xC2B7);
}

// The telegram without CRCs: L C M M I I I I V T, then the data. L counts
// the bytes after it.
byte_vector telegram(const byte_vector &data, uint8_t type = 0x07, uint16_t manufacturer = 0x4024)
{
    // Multi-byte fields go low byte first: manufacturer 0x4024 is sent as 24 40, and 78 56 34 12
    // reads as identification 12345678. The leading 0 holds the place of L.
    byte_vector t = {0, 0x44, static_cast<uint8_t>(manufacturer), static_cast<uint8_t>(manufacturer >> 8),
            0x78, 0x56, 0x34, 0x12, 0x01, type};
    t.insert(t.end(), data.begin(), data.end());
    // L can be filled in only once the data is appended. Six record bytes behind a short header
    // make 10 + 5 + 6 = 21 bytes and L = 20. The field is one byte, so data may be at most 246
    // bytes long.
    t[0] = static_cast<uint8_t>(t.size() - 1);
    return t;
}

// Format A: a CRC after the first 10 bytes and after every further 16.
byte_vector format_a(const byte_vector &t)
{
    byte_vector f;
    for (size_t at = 0; at < t.size();) {
        // The first block takes 10 bytes without looking at the size, so t needs at least the full
        // link header that telegram() writes. The last block may be shorter than 16: 45 bytes
        // split into 10, 16, 16 and 3, and four CRCs bring the frame to 53. L stays as it was, as
        // it does not count CRCs in this format.
        size_t n = at == 0 ? 10 : std::min<size_t>(16, t.size() - at);
        byte_vector block(t.begin() + at, t.begin() + at + n);
        f.insert(f.end(), block.begin(), block.end());
        append_be16(f, mbus_crc(block));
        at += n;
    }
    return f;
}

// Format B: one CRC over up to 126 bytes, a second over the rest; L counts
// the CRC bytes too.
byte_vector format_b(byte_vector t)
{
    bool two = t.size() > 126;
    // L lies inside the first CRC block, so it has to be raised before that CRC is computed. The
    // 21-byte telegram goes from L = 20 to 22; one of 165 bytes goes from 164 to 168. The
    // parameter is a copy, so the caller's telegram keeps its own L for the expected record.
    t[0] = static_cast<uint8_t>(t.size() - 1 + (two ? 4 : 2));
    byte_vector first(t.begin(), t.begin() + (two ? 126 : t.size()));
    byte_vector f = first;
    append_be16(f, mbus_crc(first));
    if (two) {
        byte_vector rest(t.begin() + 126, t.end());
        f.insert(f.end(), rest.begin(), rest.end());
        append_be16(f, mbus_crc(rest));
    }
    return f;
}

// A short application header (CI 7a): access number, status, configuration word.
byte_vector short_header(const byte_vector &records, uint16_t cw = 0x0000, uint8_t ac = 0x2A, uint8_t st = 0x00)
{
    // The configuration word goes low byte first, so 0x0500 is sent as 00 05. With the CI byte the
    // header takes five bytes, and the records start at byte 15 of the telegram.
    byte_vector d = {0x7A, ac, st, static_cast<uint8_t>(cw), static_cast<uint8_t>(cw >> 8)};
    d.insert(d.end(), records.begin(), records.end());
    return d;
}

// ---- Radio framing ---------------------------------------------------------

bit_row preamble()
{
    // These 16 bits put the sync at bit 16, the position that the expected "found at: 16" log
    // lines name. Another length here changes those lines and the bit arithmetic in the ModeC
    // test.
    return bit_row{}.add(0x5555, 16);
}

std::string mode_c_row(const byte_vector &frame, uint8_t format = 0xCD)
{
    // The frame begins at bit 48, after 16 preamble bits and four bytes. The last of these selects
    // the frame format: 0xCD for A, 0x3D for B. It is independent of how the frame was built, so
    // callers must pass the one that matches.
    return preamble().add({0x54, 0x3D, 0x54, format}).add(frame).code();
}

// The 3-out-of-6 code words of EN 13757-4, nibble 0 to f.
const char *const CODE_3OF6[16] = {
        "010110", "001101", "001110", "001011", "011100", "011001", "011010", "010011",
        "101100", "100101", "100110", "100011", "110100", "110001", "110010", "101001",
};

unsigned word_of(const char *bits)
{
    return static_cast<unsigned>(std::stoul(bits, nullptr, 2));
}

bit_row mode_t_bits(const byte_vector &frame)
{
    // Mode T has no format byte, so coded data starts right after 54 3d, at bit 32. Each byte
    // becomes 12 bits, high nibble first: 0x44 is sent as 011100 011100.
    bit_row row = preamble().add({0x54, 0x3D});
    for (uint8_t b : frame)
        row.add(word_of(CODE_3OF6[b >> 4]), 6).add(word_of(CODE_3OF6[b & 15]), 6);
    return row;
}

std::string mode_s_row(const byte_vector &frame)
{
    // Only the frame is Manchester coded, which doubles its length; the preamble and the three
    // sync bytes go out as plain bits.
    return preamble().add({0x54, 0x76, 0x96}).add_manchester(frame).code();
}

// ---- Expected records ------------------------------------------------------

// The header record of telegram(): PAD, 12345678, version 1, a water meter.
std::string meter_head(const char *mode, const byte_vector &t, const char *type = R"("type":7,"type_string":"Water")")
{
    // The object is left open so that callers can add ci_7a(), record entries and the closing
    // brace. The data text is the whole telegram with its L but without CRCs, while data_length is
    // one less than L: a bare 10-byte telegram has L = 9 and reports 8. Identification, version
    // and maker letters are fixed here and must agree with the defaults of telegram().
    return std::string(R"({"model":"Wireless-MBus","mode":")") + mode + R"(","M":"PAD","id":12345678,"version":1,)" + type
            + R"(,"C":68,"data_length":)" + std::to_string(t.size() - 2) + R"(,"data":")" + hex_lower(t) + R"(","mic":"CRC")";
}

std::string ci_7a(int ac = 42, int st = 0, int cw = 0)
{
    // The defaults mirror those of short_header, where the access number 0x2A is 42. A test that
    // passes other header values there must pass the same ones here.
    return R"(,"CI":122,"AC":)" + std::to_string(ac) + R"(,"ST":)" + std::to_string(st) + R"(,"CW":)" + std::to_string(cw);
}

// ---- The record walk -------------------------------------------------------

struct walk_case {
    const char *name;
    // Raw record bytes: a DIF with its optional DIFEs, a VIF with its optional VIFEs, then the
    // value, low byte first.
    byte_vector records;
    std::string entries; // the JSON the records add, after the header
};

// Each row is one or more data records after a short header; the telegram
// goes out in mode C, format A.
TEST(MbusRecords, QuantitiesUnitsAndScaling)
{
    // Take 04 13 e8 03 00 00: DIF 04 announces a 32-bit integer, VIF 13 a volume in units of 10^-3
    // m3, and e8 03 is 1000, hence 1.000 m3. Bits 4 and 5 of the DIF choose the prefix: 0x04 inst,
    // 0x14 max, 0x22 min, 0x32 err. The storage number takes its lowest bit from DIF bit 6 and the
    // next four from the first DIFE, so c4 02 is 2 * 2 + 1 = 5. An empty entries text means that
    // the record is read but adds nothing.
    const std::vector<walk_case> cases = {
            {"32-bit volume in litres", {0x04, 0x13, 0xE8, 0x03, 0x00, 0x00}, R"(,"inst_volume_0":"1.000 m3")"},
            {"fill bytes before the first record", {0x2F, 0x2F, 0x04, 0x13, 0xE8, 0x03, 0x00, 0x00}, R"(,"inst_volume_0":"1.000 m3")"},
            {"energy: Wh to kWh by the exponent", {0x0C, 0x06, 0x78, 0x56, 0x34, 0x12}, R"(,"inst_energy_wh_0":"12345678.000 kWh")"},
            {"energy in J, 10^7 as G", {0x01, 0x0F, 0x05}, R"(,"inst_energy_j_0":"0.050 GJ")"},
            {"energy 10^-3 Wh", {0x02, 0x00, 0x39, 0x30}, R"(,"inst_energy_wh_0":"12.345 Wh")"},
            {"mass, 10^4 kg as M", {0x01, 0x1F, 0x07}, R"(,"inst_mass_0":"0.070 Mkg")"},
            {"power, maximum", {0x14, 0x2B, 0xDC, 0x05, 0x00, 0x00}, R"(,"max_power_w_0":"1500.000 W")"},
            {"power in J/h, minimum", {0x22, 0x31, 0x10, 0x00}, R"(,"min_power_jh_0":"0.160 kJ/h")"},
            {"volume flow per hour, error state", {0x32, 0x3B, 0x64, 0x00}, R"(,"err_volume_flow_h_0":"0.100 m3/h")"},
            {"volume flow per minute, 10^-7 as u", {0x01, 0x40, 0x0A}, R"(,"inst_volume_flow_min_0":"1.000 um3/min")"},
            {"volume flow per second in l/s", {0x02, 0x4B, 0xE8, 0x03}, R"(,"inst_volume_flow_s_0":"1.000 l/s")"},
            {"mass flow", {0x01, 0x53, 0x02}, R"(,"inst_mass_flow_0":"2.000 kg/h")"},
            {"flow temperature 0.1 C", {0x02, 0x5A, 0xE1, 0x00}, R"(,"inst_temperature_flow_0":"22.500 C")"},
            {"return temperature, negative 16-bit", {0x02, 0x5E, 0x38, 0xFF}, R"(,"inst_temperature_return_0":"-20.000 C")"},
            {"temperature difference in mK", {0x02, 0x60, 0xD0, 0x07}, R"(,"inst_temperature_diff_0":"2.000 K")"},
            {"external temperature", {0x01, 0x67, 0x05}, R"(,"inst_temperature_ext_0":"5.000 C")"},
            {"pressure in mbar", {0x02, 0x68, 0xF5, 0x03}, R"(,"inst_pressure_0":"1.013 bar")"},
            {"heat cost allocation units", {0x02, 0x6E, 0x2C, 0x01}, R"(,"inst_hca_0":"300.000 ")"},
            {"on time in hours", {0x02, 0x22, 0x0C, 0x00}, R"(,"inst_ontime_h_0":"12.000 hours")"},
            {"operating time in days", {0x02, 0x27, 0x6D, 0x01}, R"(,"inst_opertime_d_0":"365.000 days")"},
            {"operating time in seconds", {0x01, 0x24, 0x3C}, R"(,"inst_opertime_s_0":"60.000 s")"},
            {"24-bit negative", {0x03, 0x03, 0xFF, 0xFF, 0xFF}, R"(,"inst_energy_wh_0":"-1.000 Wh")"},
            {"48-bit integer", {0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, R"(,"inst_energy_wh_0":"1099511627776.000 Wh")"},
            {"64-bit negative", {0x07, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, R"(,"inst_energy_wh_0":"-2.000 Wh")"},
            {"2-digit BCD", {0x09, 0x13, 0x42}, R"(,"inst_volume_0":"0.042 m3")"},
            {"4-digit BCD", {0x0A, 0x13, 0x34, 0x12}, R"(,"inst_volume_0":"1.234 m3")"},
            {"6-digit BCD", {0x0B, 0x13, 0x56, 0x34, 0x12}, R"(,"inst_volume_0":"123.456 m3")"},
            {"12-digit BCD", {0x0E, 0x13, 0x12, 0x90, 0x78, 0x56, 0x34, 0x12}, R"(,"inst_volume_0":"123456789.012 m3")"},
            {"no data", {0x00, 0x13}, R"(,"inst_volume_0":"0.000 m3")"},
            {"volume of a past month", {0x84, 0x08, 0x13, 0x10, 0x27, 0x00, 0x00}, R"(,"inst_volume_m9_8":"10.000 m3")"},
            {"volume of storage 1: no entry", {0x44, 0x13, 0x10, 0x27, 0x00, 0x00}, ""},
            {"volume of storage 20: no entry", {0x84, 0x0A, 0x13, 0x10, 0x27, 0x00, 0x00}, ""},
            {"energy of storage 5 (DIF bit and DIFE nibble)", {0xC4, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00}, R"(,"inst_energy_wh_5":"1.000 Wh")"},
            {"VIF extension bit, VIFE skipped", {0x04, 0x93, 0x3C, 0xE8, 0x03, 0x00, 0x00}, R"(,"inst_volume_0":"1.000 m3")"},
            {"fabrication number: no entry", {0x0C, 0x78, 0x78, 0x56, 0x34, 0x12}, ""},
            {"reserved VIF", {0x01, 0x7F, 0x00}, R"(,"unknown":"none")"},
            {"two records", {0x04, 0x13, 0xE8, 0x03, 0x00, 0x00, 0x02, 0x5A, 0xE1, 0x00},
                    R"(,"inst_volume_0":"1.000 m3","inst_temperature_flow_0":"22.500 C")"},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The telegram is kept in a variable because the expected head prints it in hex, while the
        // decoder is given its format A frame.
        byte_vector t = telegram(short_header(c.records));
        decoder_run run = decoder_run_code(m_bus_mode_c_t, mode_c_row(format_a(t)).c_str());
        EXPECT_EQ(run.result, 1);
        // The whole list is compared, so a surplus record, a surplus key or a different key order
        // fails the case as well.
        EXPECT_EQ(run.records, std::vector<std::string>{meter_head("C", t) + ci_7a() + c.entries + "}"});
    }
}

TEST(MbusRecords, ExtensionsDatesAndTheEndOfTheWalk)
{
    // The date ff 2c is 0x2cff: day 31 in the low five bits, month 12 in bits 8 to 11, and the
    // year from the top four bits and bits 5 to 7, 2 * 8 + 7 = 23. In 2d 0d 1d 32 the minute is
    // 45, the hour 13 and the date 24-02-29; setting bit 7 of the first byte, as in ad, marks it
    // invalid. Where the walk ends early, the record must still come out with what was gathered
    // before, and a valid record placed behind the stop must not show up.
    const std::vector<walk_case> cases = {
            {"switch open", {0x02, 0xFD, 0x1B, 0x44, 0x00}, R"(,"switch":"open")"},
            {"switch closed", {0x02, 0xFD, 0x1B, 0x04, 0x00}, R"(,"switch":"closed")"},
            {"counter 0", {0x04, 0xFD, 0x3A, 0x39, 0x30, 0x00, 0x00}, R"(,"counter_0":12345)"},
            {"counter 1 by the DIFE unit bit", {0x84, 0x40, 0xFD, 0x3A, 0x02, 0x00, 0x00, 0x00}, R"(,"counter_1":2)"},
            {"other 0xfd codes: no entry", {0x01, 0xFD, 0x0C, 0x05}, ""},
            {"humidity in 0.1 %", {0x02, 0xFB, 0x1A, 0x9A, 0x01}, R"(,"humidity":41.0)"},
            {"humidity in %, average of storage 1", {0x41, 0xFB, 0x1B, 0x37}, R"(,"average_humidity_1h":55.0)"},
            {"humidity maximum of storage 1", {0x52, 0xFB, 0x1A, 0x20, 0x03}, R"(,"maximum_humidity_24h":80.0)"},
            {"humidity maximum of storage 2", {0x92, 0x01, 0xFB, 0x1A, 0x20, 0x03}, R"(,"error_13":80.0)"},
            {"humidity error of storage 3", {0xF1, 0x01, 0xFB, 0x1B, 0x01}, R"(,"error_34":1.0)"},
            {"other 0xfb codes: no entry", {0x01, 0xFB, 0x0C, 0x05}, ""},
            {"date", {0x42, 0x6C, 0xFF, 0x2C}, R"(,"inst_date_1":"23-12-31")"},
            {"date with month 13", {0x02, 0x6C, 0xFF, 0x2D}, R"(,"inst_date_0":"invalid")"},
            {"date and time", {0x04, 0x6D, 0x2D, 0x0D, 0x1D, 0x32}, R"(,"inst_timedate_0":"24-02-29T13:45:00")"},
            {"date and time flagged invalid", {0x04, 0x6D, 0xAD, 0x0D, 0x1D, 0x32}, R"(,"inst_timedate_0":"invalid")"},
            {"date and time with seconds", {0x06, 0x6D, 0x3B, 0x2D, 0x0D, 0x1D, 0x32, 0x00}, R"(,"inst_timedate_0":"24-02-29T13:45:59")"},
            {"time point of another length", {0x01, 0x6D, 0x05}, R"(,"inst_timedate_0":"unknown")"},
            {"data field code 13 ends the walk", {0x0D, 0x13, 0x04, 0x13, 0xE8, 0x03, 0x00, 0x00}, R"(,"inst_volume_0":"0.000 m3")"},
            {"a real number ends the walk", {0x05, 0x13, 0x00, 0x00, 0x80, 0x3F, 0x01, 0x13, 0x01}, R"(,"inst_volume_0":"0.000 m3")"},
            {"a record past the data ends the walk", {0x01, 0x13, 0x07, 0x04, 0x13, 0xE8, 0x03}, R"(,"inst_volume_0":"0.007 m3")"},
            {"nine DIFEs with the extension bit end the walk",
                    {0x01, 0x13, 0x07, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x13, 0x01},
                    R"(,"inst_volume_0":"0.007 m3")"},
            {"eight DIFEs are read", {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x13, 0x09}, R"(,"inst_volume_0":"0.009 m3")"},
            {"nine VIFEs with the extension bit end the walk",
                    {0x01, 0x93, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x05}, ""},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.name);
        byte_vector t = telegram(short_header(c.records));
        decoder_run run = decoder_run_code(m_bus_mode_c_t, mode_c_row(format_a(t)).c_str());
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.records, std::vector<std::string>{meter_head("C", t) + ci_7a() + c.entries + "}"});
    }
}

// ---- Headers ---------------------------------------------------------------

TEST(MbusHeaders, ApplicationHeadersKnxAndEncryption)
{
    const byte_vector volume = {0x04, 0x13, 0xE8, 0x03, 0x00, 0x00};
    // A nonzero configuration word that does not mean encryption: the volume must still be read.
    // The access number and status differ from the defaults, so a decoder that mixed up the header
    // bytes would be noticed.
    byte_vector plain = telegram(short_header(volume, 0x0200, 0x11, 0x04));
    byte_vector enc5 = telegram(short_header(volume, 0x0500));
    byte_vector enc1 = telegram(short_header(volume, 0x0100));
    byte_vector enc4 = telegram(short_header(volume, 0x0400));
    // a long application header: its records are not walked
    byte_vector ci72 = telegram({0x72, 0x78, 0x56, 0x34, 0x12, 0x24, 0x40, 0x01, 0x07, 0x2A, 0x00, 0x00, 0x00,
            0x04, 0x13, 0xE8, 0x03, 0x00, 0x00});
    // no data after the link header: no application header at all
    byte_vector bare = telegram({});
    // Written out by hand because the fields differ from those of telegram(). Bytes 4 to 9 are the
    // serial number 00fa12345678, byte 10 is the control field 0xbc = 188, then come source 0x1105
    // = 4357 and destination 0x2206 = 8710, high byte first, and e1, 00 and 80 for the last three
    // fields.
    byte_vector knx = {0, 0x44, 0xFF, 0x03, 0x00, 0xFA, 0x12, 0x34, 0x56, 0x78,
            0xBC, 0x11, 0x05, 0x22, 0x06, 0xE1, 0x00, 0x80, 0x0C, 0x0D};
    knx[0] = static_cast<uint8_t>(knx.size() - 1);

    // The header values stay in the record, but the volume that follows them must not be listed.
    // This text also closes the JSON object.
    const char *encrypted = R"(,"payload_encrypted":1})";
    expect_decoder_cases(m_bus_mode_c_t, {
            {"configuration word without encryption", mode_c_row(format_a(plain)), 1,
                    {meter_head("C", plain) + ci_7a(17, 4, 0x0200) + R"(,"inst_volume_0":"1.000 m3"})"}},
            {"CW 0x0500", mode_c_row(format_a(enc5)), 1, {meter_head("C", enc5) + ci_7a(42, 0, 0x0500) + encrypted}},
            {"CW 0x0100", mode_c_row(format_a(enc1)), 1, {meter_head("C", enc1) + ci_7a(42, 0, 0x0100) + encrypted}},
            {"CW 0x0400", mode_c_row(format_a(enc4)), 1, {meter_head("C", enc4) + ci_7a(42, 0, 0x0400) + encrypted}},
            {"CI 0x72", mode_c_row(format_a(ci72)), 1,
                    {meter_head("C", ci72) + R"(,"CI":114,"AC":0,"ST":0,"CW":0})"}},
            {"link header only", mode_c_row(format_a(bare)), 1, {meter_head("C", bare) + "}"}},
            {"KNX RF", mode_c_row(format_a(knx)), 1,
                    {R"({"model":"KNX-RF","sn":"00fa12345678","knx_ctrl":188,"src":4357,"dst":8710,"l_npci":225,)"
                     R"("tpci":0,"apci":128,"data_length":18,"data":")" + hex_lower(knx) + R"(","mic":"CRC"})"}},
    });
}

TEST(MbusHeaders, IdentManufacturerAndDeviceTypes)
{
    // manufacturer value 0x4024 is PAD; every letter from 5 bits
    struct {
        uint16_t m;
        const char *letters;
    } const makers[] = {{0x4024, "PAD"}, {0x2C2D, "KAM"}, {0x0421, "AAA"}, {0x7FFF, "___"}, {0x0000, "@@@"}};
    // Bit 15 is unused; the other bits are three groups of five, each added to 64. 0x4024 splits
    // into 16, 1 and 4, which gives P, A, D. All ones give 31 + 64 = 95, an underscore, and all
    // zeros give 64, an at sign.
    for (auto const &mk : makers) {
        SCOPED_TRACE(mk.letters);
        byte_vector t = telegram({}, 0x07, mk.m);
        decoder_run run = decoder_run_code(m_bus_mode_c_t, mode_c_row(format_a(t)).c_str());
        std::string head = meter_head("C", t) + "}";
        // Only the letters need replacing, as the data text already holds the other manufacturer
        // bytes. The search cannot hit that text, which is lower-case hex.
        head.replace(head.find("PAD"), 3, mk.letters);
        EXPECT_EQ(run.records, std::vector<std::string>{head});
    }

    const std::vector<std::pair<int, const char *>> names = {
            {0x00, "Other"}, {0x01, "Oil"}, {0x02, "Electricity"}, {0x03, "Gas"}, {0x04, "Heat"}, {0x05, "Steam"},
            {0x06, "Warm Water"}, {0x07, "Water"}, {0x08, "Heat Cost Allocator"}, {0x09, "Compressed Air"},
            {0x0A, "Cooling load meter"}, {0x0B, "Cooling load meter"}, {0x0C, "Heat"}, {0x0D, "Heat/Cooling load meter"},
            {0x0E, "Bus/System component"}, {0x0F, "Unknown"}, {0x15, "Hot Water"}, {0x16, "Cold Water"},
            {0x17, "Hot/Cold Water meter"}, {0x18, "Pressure"}, {0x19, "A/D Converter"}, {0x1A, "Smoke detector"},
            {0x1B, "Room sensor"}, {0x1C, "Gas detector"}, {0x20, "Breaker (electricity)"}, {0x21, "Valve (gas or water)"},
            {0x25, "Customer unit (display device)"}, {0x28, "Waste water meter"}, {0x29, "Garbage"},
            {0x2A, "Carbon dioxide"}, {0x31, "Communication controller"}, {0x32, "Unidirectional repeater"},
            {0x33, "Bidirectional repeater"}, {0x36, "Radio converter (system side)"}, {0x37, "Radio converter (meter side)"},
    };
    // The whole byte range is tried, so a type without an entry in the table must come out with an
    // empty type_string and must not borrow a neighbour's name.
    for (int type = 0; type < 256; ++type) {
        SCOPED_TRACE(type);
        const char *name = "";
        for (auto const &n : names)
            name = n.first == type ? n.second : name;
        byte_vector t = telegram({}, static_cast<uint8_t>(type));
        decoder_run run = decoder_run_code(m_bus_mode_c_t, mode_c_row(format_a(t)).c_str());
        std::string type_keys = R"("type":)" + std::to_string(type) + R"(,"type_string":")" + name + R"(")";
        EXPECT_EQ(run.records, std::vector<std::string>{meter_head("C", t, type_keys.c_str()) + "}"});
    }
}

// ---- Frame formats ---------------------------------------------------------

TEST(MbusFrames, FormatALengthsAndCrcBlocks)
{
    // L = 0x2c: three blocks after the first, 12 + 35 + 6 = 53 frame bytes
    const byte_vector records = {
            0x04, 0x13, 0xE8, 0x03, 0x00, 0x00, 0x04, 0x03, 0x01, 0x00, 0x00, 0x00, 0x44, 0x03, 0x02, 0x00, 0x00, 0x00,
            0x04, 0x2B, 0x03, 0x00, 0x00, 0x00, 0x04, 0x1B, 0x04, 0x00, 0x00, 0x00,
    };
    // Five records of six bytes and the five header bytes make 35 data bytes, so the telegram has
    // 45 bytes and L = 44. The two assertions below stop the test if the block positions used
    // further on no longer hold.
    byte_vector t = telegram(short_header(records));
    ASSERT_EQ(t[0], 0x2C);
    byte_vector f = format_a(t);
    ASSERT_EQ(f.size(), 53u);
    // One byte short: behind the 12 bytes of the first block the frame needs 35 data bytes and
    // three CRCs, 41 in all, and only 40 are left. These are the figures in the expected "41 > 40"
    // line.
    byte_vector cut(f.begin(), f.end() - 1);
    byte_vector bad_second = f;
    // The first block fills bytes 0 to 11 and the next one bytes 12 to 29, so index 33 is the
    // fourth byte of the block starting at 30. The blocks before it stay valid, and the decoder
    // has to get that far to notice the error.
    bad_second[12 + 18 + 3] ^= 0x10;
    // The 16 data bytes of the damaged block, with the flipped bit. The expected log line gives
    // their CRC as the calculated one and bytes 46 and 47, which are untouched, as the one read.
    byte_vector second(bad_second.begin() + 30, bad_second.begin() + 46);

    // L = 8 with a good first block, then bytes to spare
    byte_vector l8 = telegram({});
    // The telegram has 10 bytes and a true L of 9. Lowering L before format_a runs keeps the first
    // CRC valid, so the length check alone must refuse the frame. It then finds 8 - 9 = -1 bytes
    // wanted and 16 - 12 = 4 present, as the log line says.
    l8[0] = 8;
    byte_vector f8 = format_a(l8);
    f8.insert(f8.end(), {0x00, 0x00, 0x00, 0x00});
    // fewer than 12 bytes: refused before the first CRC
    byte_vector eleven(f8.begin(), f8.begin() + 11);

    auto log = [](const std::string &msg) {
        return R"({"src":"m_bus_decode_format_a","lvl":5,"msg":")" + msg + R"("})";
    };
    auto crc_log = [](unsigned calc, unsigned read) {
        char msg[80];
        // Hex digits are upper case and not padded, so a CRC of 0x0A3F appears as 0xA3F. The
        // longest possible text stays well under 80 characters.
        snprintf(msg, sizeof msg, "M-Bus: CRC error: Calculated 0x%X, Read: 0x%X", calc, read);
        return R"({"src":"m_bus_crc_valid","lvl":5,"msg":")" + std::string(msg) + R"("})";
    };
    auto preamble_log = [](const std::string &row) {
        // The log repeats the complete input row, so each case has to pass the very row it sends.
        return R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"PREAMBLE_T: found at: 16","num_rows":1,"codes":[")" + row
                + R"("]})";
    };
    const std::string format_a_log = R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"M-Bus: Mode C, Format A"})";
    // The entries follow the order of the records. The two energies differ only in DIF bit 6, 0x04
    // against 0x44, and so get the suffixes 0 and 1.
    const std::string full = meter_head("C", t) + ci_7a()
            + R"(,"inst_volume_0":"1.000 m3","inst_energy_wh_0":"1.000 Wh","inst_energy_wh_1":"2.000 Wh",)"
            + R"("inst_power_w_0":"3.000 W","inst_mass_0":"4.000 kg"})";
    // Cases that list log lines pass 1 as the last argument; the calls that check only results and
    // records leave it out.
    expect_decoder_cases(m_bus_mode_c_t, {
            {"53 bytes", mode_c_row(f), 1, {full}, {preamble_log(mode_c_row(f)), format_a_log}},
            {"52 bytes", mode_c_row(cut), DECODE_FAIL_SANITY, {},
                    {preamble_log(mode_c_row(cut)), format_a_log,
                            log("M-Bus: Package (52) too short for packet Length: 44"), log("M-Bus: 41 > 40")}},
            {"second block's CRC", mode_c_row(bad_second), DECODE_FAIL_SANITY, {},
                    {preamble_log(mode_c_row(bad_second)), format_a_log,
                            crc_log(mbus_crc(second), (bad_second[46] << 8) | bad_second[47])}},
            {"L = 8", mode_c_row(f8), DECODE_FAIL_SANITY, {},
                    {preamble_log(mode_c_row(f8)), format_a_log,
                            log("M-Bus: Package (16) too short for packet Length: 8"), log("M-Bus: -1 > 4")}},
            {"11 bytes", mode_c_row(eleven), DECODE_FAIL_SANITY, {},
                    {preamble_log(mode_c_row(eleven)), format_a_log,
                            log("M-Bus: Package (11) too short for packet Length: 8")}},
    }, 1);
}

TEST(MbusFrames, FormatB)
{
    byte_vector small = telegram(short_header({0x04, 0x13, 0xE8, 0x03, 0x00, 0x00}));
    byte_vector fb = format_b(small);
    ASSERT_EQ(fb[0], small[0] + 2);
    byte_vector bad = fb;
    // Byte 5 belongs to the identification, so the flip is inside the single CRC block and leaves
    // L intact.
    bad[5] ^= 0x01;
    // more than 126 bytes: two CRC blocks
    byte_vector large = telegram(short_header(byte_vector(150, 0x2F)));
    // The telegram has 10 + 5 + 150 = 165 bytes, so the first CRC covers 126 of them and the
    // second the remaining 39. The frame is 169 bytes long.
    byte_vector fl = format_b(large);
    ASSERT_EQ(fl[0], large[0] + 4);
    byte_vector bad_second = fl;
    // The first block and its CRC end at byte 127, so byte 140 can be caught only by the second
    // CRC.
    bad_second[140] ^= 0x01;
    // The bare telegram has L = 9, raised to 11 by its one CRC. That is just under the limit of
    // 12, although the frame itself is complete.
    byte_vector short_b = format_b(telegram({}));
    ASSERT_LT(short_b[0], 12);

    // format B reports the frame without CRCs, L as if it held one CRC pair,
    // and names no application header: its records are not walked
    std::string large_text = hex_lower(large);
    // The decoder takes 2 off the received L whether the frame has one CRC or two. Here 168 is
    // sent and 166 reported, 2 more than the 164 of the telegram without CRCs. With one CRC the
    // subtraction gives back the telegram's own L, so the small frame needs no such change.
    large_text.replace(0, 2, hex_lower({static_cast<uint8_t>(large[0] + 2)}));
    std::string large_head = meter_head("C", large);
    // Just the data text changes; data_length in this head still follows from the size of the
    // telegram without CRCs.
    large_head.replace(large_head.find(hex_lower(large)), 2 * large.size(), large_text);
    expect_decoder_cases(m_bus_mode_c_t, {
            {"one CRC block", mode_c_row(fb, 0x3D), 1, {meter_head("C", small) + "}"}},
            {"two CRC blocks", mode_c_row(fl, 0x3D), 1, {large_head + "}"}},
            {"bad CRC", mode_c_row(bad, 0x3D), DECODE_FAIL_SANITY, {}},
            {"bad second CRC", mode_c_row(bad_second, 0x3D), DECODE_FAIL_SANITY, {}},
            {"L below 12", mode_c_row(short_b, 0x3D), DECODE_FAIL_SANITY, {}},
            {"frame no longer than L", mode_c_row(byte_vector(fb.begin(), fb.end() - 1), 0x3D), DECODE_FAIL_SANITY, {}},
    });
    expect_decoder_cases(m_bus_mode_c_t, {
            {"too short is logged", mode_c_row(short_b, 0x3D), DECODE_FAIL_SANITY, {},
                    {R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"PREAMBLE_T: found at: 16","num_rows":1,"codes":[")"
                             + mode_c_row(short_b, 0x3D) + R"("]})",
                            R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"M-Bus: Mode C, Format B"})",
                            R"({"src":"m_bus_decode_format_b","lvl":5,"msg":"M-Bus: Package too short for Length: 11"})"}},
    }, 1);
}

// ---- Radio modes -----------------------------------------------------------

byte_vector example_telegram()
{
    // With 16 data bytes the telegram has 26 bytes, and format A makes it 30: a block of 10 and
    // one of 16, each with its CRC. The modes below send this same content, so their records
    // differ only in the mode letter.
    return telegram(short_header({0x04, 0x13, 0xE8, 0x03, 0x00, 0x00, 0x02, 0xFD, 0x1B, 0x44, 0x00}));
}

std::string example_record(const char *mode)
{
    // Has to be changed together with example_telegram(), because the volume and the switch are
    // written out here by hand.
    return meter_head(mode, example_telegram()) + ci_7a() + R"(,"inst_volume_0":"1.000 m3","switch":"open"})";
}

TEST(MbusModes, ModeC)
{
    byte_vector f = format_a(example_telegram());
    std::string row = mode_c_row(f);
    // Overwriting characters 1 to 3 of the code changes the bit count in the braces and leaves the
    // hex digits alone; it works because the count has three digits in both rows, 288 and 248. The
    // padded rows subtract the 48 bits before the frame and the frame's own bits to reach exactly
    // 3136, which is accepted, and 3137, which is not. In the 136-bit row the sync begins at bit
    // 32, which leaves the 104 bits named in the case.
    expect_decoder_cases(m_bus_mode_c_t, {
            {"format A", row, 1, {example_record("C")}},
            {"bits after the frame", preamble().add({0x54, 0x3D, 0x54, 0xCD}).add(f).add(0x5A5, 12).code(), 1, {example_record("C")}},
            {"135 bits", bit_row{}.add(0x5555, 16).add({0x54, 0x3D, 0x54, 0xCD}).add(f).code().replace(1, 3, "135"), DECODE_ABORT_LENGTH, {}},
            {"3136 bits", preamble().add({0x54, 0x3D, 0x54, 0xCD}).add(f).add(0, 3136 - 48 - 8 * f.size()).code(), 1, {example_record("C")}},
            {"3137 bits", preamble().add({0x54, 0x3D, 0x54, 0xCD}).add(f).add(0, 3137 - 48 - 8 * f.size()).code(), DECODE_ABORT_LENGTH, {}},
            {"no sync", bit_row{}.add(0xAAAA, 16).add(f).code(), DECODE_ABORT_EARLY, {}},
            {"sync 104 bits before the end", bit_row{}.add(0x55555555, 32).add({0x54, 0x3D}).add(0, 200).code().replace(1, 3, "136"),
                    DECODE_ABORT_EARLY, {}},
            {"unknown format byte", mode_c_row(f, 0x55), DECODE_FAIL_OTHER, {}},
    });
    expect_decoder_cases(m_bus_mode_c_t, {
            {"unknown format byte is logged", mode_c_row(f, 0x55), DECODE_FAIL_OTHER, {},
                    {R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"PREAMBLE_T: found at: 16","num_rows":1,"codes":[")"
                             + mode_c_row(f, 0x55) + R"("]})",
                            R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"M-Bus: Mode C, Unknown format: 0x55","num_rows":1,"codes":[")"
                             + mode_c_row(f, 0x55) + R"("]})"}},
    }, 1);
}

// Every 6-bit word goes through the mode T decoder: the 16 code words as
// the nibbles of a telegram that holds each nibble in both halves of a
// byte, every other word in place of a code word of that telegram.
TEST(MbusModes, ModeTCodeOnEverySixBitWord)
{
    // The bytes run 0f, 1e, 2d up to f0, so each nibble value occurs once as a high half and once
    // as a low half, and one good telegram exercises the 16 code words in both positions.
    byte_vector nibbles;
    for (unsigned i = 0; i < 16; ++i)
        nibbles.push_back(static_cast<uint8_t>((i << 4) | (15 - i)));
    // CI 0x72 carries a header whose records are left alone
    nibbles.insert(nibbles.begin(), 0x72);
    byte_vector t = telegram(nibbles);
    byte_vector f = format_a(t);
    // Kept unchanged as the pattern from which each damaged row below is copied.
    bit_row good = mode_t_bits(f);
    decoder_run run = decoder_run_code(m_bus_mode_c_t, good.code().c_str());
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.records, std::vector<std::string>{meter_head("T", t) + R"(,"CI":114,"AC":0,"ST":0,"CW":0})"});

    unsigned code_words = 0;
    for (unsigned word = 0; word < 64; ++word) {
        bool is_code = false;
        for (const char *c : CODE_3OF6)
            is_code = is_code || word_of(c) == word;
        code_words += is_code;
        unsigned ones = __builtin_popcount(word);
        // There are 20 six-bit words with three ones and only 16 are in the code. The other four,
        // 000111, 010101, 101010 and 111000, take the refusal path below, so a decoder that merely
        // counted ones would fail.
        EXPECT_TRUE(!is_code || ones == 3) << word;
        if (is_code)
            continue;
        // in the high and in the low half of the last CRC byte
        for (unsigned half : {0u, 1u}) {
            SCOPED_TRACE("word " + std::to_string(word) + (half ? " low" : " high"));
            bit_row bad = good;
            // The last 12 bits of the row are the final CRC byte: its high nibble starts 12 bits
            // before the end, its low nibble 6 bits before it.
            size_t at = bad.bits.size() - 12 + 6 * half;
            for (unsigned b = 0; b < 6; ++b)
                bad.bits[at + b] = (word >> (5 - b)) & 1;
            run = decoder_run_code(m_bus_mode_c_t, bad.code().c_str(), 1);
            EXPECT_EQ(run.result, DECODE_FAIL_SANITY);
            EXPECT_TRUE(run.records.empty());
            // Without this stop, back() on an empty list would be undefined behaviour.
            ASSERT_FALSE(run.logs.empty());
            // A wrong CRC in mode T also returns DECODE_FAIL_SANITY, so the result alone would not
            // prove that the word was refused. The last log line shows that decoding stopped at
            // the code word.
            EXPECT_EQ(run.logs.back(), R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"M-Bus: Decoding error"})");
        }
    }
    // Equal or mistyped entries in CODE_3OF6 that coincide would lower this count, so it also
    // proves that the 16 words are distinct.
    EXPECT_EQ(code_words, 16u);
}

TEST(MbusModes, ModeT)
{
    byte_vector t = example_telegram();
    byte_vector f = format_a(t);
    std::string row = mode_t_bits(f).code();
    byte_vector bad = f;
    // Byte 3 is the high byte of the manufacturer, inside the first block. The flip is made before
    // the 3-out-of-6 coding, so the code words stay valid and the CRC is what fails.
    bad[3] ^= 0x01;
    auto log = [](const std::string &msg) {
        return R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":")" + msg + R"("})";
    };
    std::string bad_row = mode_t_bits(bad).code();
    char msg[80];
    byte_vector first(bad.begin(), bad.begin() + 10);
    // The calculated value covers the first ten bytes with the flip included; the value read is
    // the stored CRC in bytes 10 and 11.
    snprintf(msg, sizeof msg, "M-Bus: CRC error: Calculated 0x%X, Read: 0x%X", mbus_crc(first), (bad[10] << 8) | bad[11]);
    // the failed telegram is logged with its byte count as the bit count
    bit_row logged = bit_row{}.add(bad);
    // The frame has 30 bytes, so 30 of its 240 bits are kept, and the expected code shows just the
    // beginning of the telegram.
    logged.bits.resize(f.size());
    // A byte takes 12 bits in this mode, so 11 surplus bits can never make up another one and must
    // not disturb the length or the CRC.
    expect_decoder_cases(m_bus_mode_c_t, {
            {"mode T telegram", row, 1, {example_record("T")}},
            {"up to 11 bits after the frame", mode_t_bits(f).add(0x7FF, 11).code(), 1, {example_record("T")}},
    });
    // The same row goes to the downlink decoder, which has to report the same record, mode letter
    // included.
    expect_decoder_cases(m_bus_mode_c_t_downlink, {
            {"downlink", row, 1, {example_record("T")}},
    });
    expect_decoder_cases(m_bus_mode_c_t, {
            {"bad CRC", bad_row, DECODE_FAIL_SANITY, {},
                    {R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"PREAMBLE_T: found at: 16","num_rows":1,"codes":[")" + bad_row
                             + R"("]})",
                            log("M-Bus: Mode T"), log("Experimental - Not tested"),
                            log("MBus telegram length: " + std::to_string(f.size())),
                            R"({"src":"m_bus_crc_valid","lvl":5,"msg":")" + std::string(msg) + R"("})",
                            R"({"src":"m_bus_mode_c_t_callback","lvl":5,"msg":"MBus telegram unknown format","codes":")"
                                    + logged.code() + R"("})"}},
    }, 1);
}

TEST(MbusModes, ModeS)
{
    byte_vector f = format_a(example_telegram());
    std::string row = mode_s_row(f);
    byte_vector bad = f;
    // Byte 20 lies in the second block, bytes 12 to 27, so the first CRC still passes. Mode S
    // reports the failure as DECODE_FAIL_OTHER, where modes C and T return DECODE_FAIL_SANITY.
    bad[20] ^= 0x01;
    // the downlink of mode T sends this pattern, inverted
    std::string downlink = preamble().add({0xAA, 0xAB, 0x32}).add(f).code();
    // In the case with the sync at the end, 200 zero bits come first, so the sync pattern is
    // present but no frame follows it. The row of 2113 bits holds no sync at all and must already
    // be refused for its length.
    expect_decoder_cases(m_bus_mode_s, {
            {"mode S telegram", row, 1, {example_record("S")}},
            {"bad CRC", mode_s_row(bad), DECODE_FAIL_OTHER, {}},
            {"no sync", bit_row{}.add(0xAAAA, 16).add_manchester(f).code(), DECODE_ABORT_EARLY, {}},
            {"sync at the end", bit_row{}.add(0, 200).add({0x54, 0x76, 0x96}).code(), DECODE_ABORT_EARLY, {}},
            {"2113 bits", bit_row{}.add(0, 2113).code(), DECODE_ABORT_LENGTH, {}},
            {"downlink pattern", downlink, DECODE_ABORT_EARLY, {}},
    });
    bit_row inverted = preamble().add({0xAA, 0xAB, 0x32}).add(f);
    // The log shows the row after inversion, preamble included, so the expected code is taken from
    // the complement of the row sent: aa ab 32 becomes 55 54 cd.
    inverted.invert();
    expect_decoder_cases(m_bus_mode_s, {
            {"downlink pattern is logged inverted", downlink, DECODE_ABORT_EARLY, {},
                    {R"({"src":"m_bus_mode_s_callback","lvl":5,"msg":"M-Bus: Mode T Downlink","num_rows":1,"codes":[")"
                             + inverted.code() + R"("]})"}},
    }, 1);
}

TEST(MbusModes, ModesRAndF)
{
    byte_vector f = format_a(example_telegram());
    // The last three sync bytes are those of mode S, but the frame follows as plain bits without
    // Manchester coding.
    std::string r_row = preamble().add({0x55, 0x54, 0x76, 0x96}).add(f).code();
    byte_vector bad = f;
    // Byte 1 is the C field, covered by the first CRC, so the sync and L stay good.
    bad[1] ^= 0x01;
    // This decoder answers with DECODE_FAIL_OTHER in each refused case, also for a missing sync,
    // where modes C and S return DECODE_ABORT_EARLY.
    expect_decoder_cases(m_bus_mode_r, {
            {"mode R telegram", r_row, 1, {example_record("R")}},
            {"bad CRC", preamble().add({0x55, 0x54, 0x76, 0x96}).add(bad).code(), DECODE_FAIL_OTHER, {}},
            {"no sync", bit_row{}.add(0, 16).add(f).code(), DECODE_FAIL_OTHER, {}},
            {"too short", bit_row{}.add(0, 100).add({0x55, 0x54, 0x76, 0x96}).code(), DECODE_FAIL_OTHER, {}},
    });

    auto log = [](const std::string &msg) { return R"({"src":"m_bus_mode_f_callback","lvl":5,"msg":")" + msg + R"("})"; };
    std::string f_a = preamble().add({0x55, 0xF6, 0x8D}).add(f).code();
    // The byte after 55 f6 names the format, 8d for A and 72, its complement, for B. The frame
    // behind it is the same format A frame in each row, which makes no difference here, since the
    // decoder stops after naming the format.
    std::string f_b = preamble().add({0x55, 0xF6, 0x72}).add(f).code();
    std::string f_x = preamble().add({0x55, 0xF6, 0x12}).add(f).code();
    // The expected outcome is a refusal even for a valid frame, so these cases pin down the log
    // text. Once mode F is decoded, the first two need records instead, and the B row a frame from
    // format_b.
    expect_decoder_cases(m_bus_mode_f, {
            {"format A is not decoded", f_a, DECODE_FAIL_OTHER, {}, {log("M-Bus: Mode F, Format A"), log("Not implemented")}},
            {"format B is not decoded", f_b, DECODE_FAIL_OTHER, {}, {log("M-Bus: Mode F, Format B"), log("Not implemented")}},
            {"unknown format", f_x, DECODE_FAIL_OTHER, {},
                    {R"({"src":"m_bus_mode_f_callback","lvl":5,"msg":"M-Bus: Mode F, Unknown format: 0x12","num_rows":1,"codes":[")"
                            + f_x + R"("]})"}},
            {"no sync", bit_row{}.add(0, 16).add(f).code(), DECODE_FAIL_OTHER, {}, {}},
    }, 1);
}

} // namespace
