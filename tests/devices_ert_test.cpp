// ERT meter decoders (SCM, SCM+, IDM, NetIDM), driven through the decoder
// harness. Every message is assembled here from its fields, with the CRCs
// computed by the bit-serial reference of bit_rows.h (checked against the
// catalogued check values below), so that a wrong polynomial, init value or
// byte range in a decoder fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_rows.h"
#include "decoder_harness.h"

// Builds meter messages from field values, runs them through one of the four decoders and compares
// the result code, the JSON records and, where given, the log lines. The JSON helpers render the
// record expected for the same values; those for SCM+ and IDM also read bytes such as the packet
// CRC back from the message, so the message has to be built first. IDM and NetIDM messages share
// the code for their header and closing bytes and differ in the body between them. Rejection cases
// mostly start from a valid message and shorten it, flip a bit or remove the sync.
extern const r_decoder ert_scm;
extern const r_decoder scmplus;
extern const r_decoder ert_idm;
extern const r_decoder ert_netidm;

namespace {

const byte_vector CHECK_STRING = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The first two results share a polynomial and differ in the init value, and the third changes the
// polynomial, so both parameters the message builders pass are exercised.
TEST(ErtReference, CrcReferenceGivesTheCataloguedCheckValues)
{
    EXPECT_EQ(crc16_reference(CHECK_STRING, 0x1021, 0x0000), 0x31C3); // CRC-16/XMODEM
    EXPECT_EQ(crc16_reference(CHECK_STRING, 0x1021, 0xFFFF), 0x29B1); // CRC-16/CCITT-FALSE
    EXPECT_EQ(crc16_reference(CHECK_STRING, 0x8005, 0x0000), 0xFEE8); // CRC-16/UMTS
}

// ---- SCM -------------------------------------------------------------------

struct scm_fields {
    // Split in the message: the top 2 bits follow the sync and the low 24 come after the
    // consumption, so 0x2123456 is sent as 2 and 0x123456.
    unsigned id; // 26 bits
    // Sent as 2, 4 and 2 bits, which together fill one byte; the largest values are 3, 15 and 3.
    unsigned physical_tamper, ert_type, encoder_tamper;
    // Sent as 24 bits, so at most 0xFFFFFF.
    unsigned consumption;
};

// Sync 1f2a60 (21 bits), the id's top 2 bits, a reserved bit, tamper and
// type, consumption, the id's low 24 bits, then the BCH check over the 80
// bits from the third byte on.
byte_vector scm_message(const scm_fields &f)
{
    bit_row row;
    // The low 3 bits of 0x1F2A60 are zero, so the shift leaves exactly the 21 sync bits. With 2 id
    // bits and the reserved bit they fill three bytes, which puts the consumption and the low id
    // on byte boundaries.
    row.add(0x1F2A60 >> 3, 21).add(f.id >> 24, 2).add(0, 1);
    row.add(f.physical_tamper, 2).add(f.ert_type, 4).add(f.encoder_tamper, 2);
    row.add(f.consumption, 24).add(f.id & 0xFFFFFF, 24);
    byte_vector m = row.bytes();
    // Copied before the check is appended, so it holds m[2] to m[9]. The first two bytes carry
    // sync bits alone and stay outside the check.
    byte_vector covered(m.begin() + 2, m.end());
    return append_be16(m, crc16_reference(covered, 0x6F63, 0));
}

std::string scm_json(const scm_fields &f)
{
    // Records are compared as text, so key order and number format matter. The id appears
    // rejoined: 0x2123456 prints as 34747478.
    return R"({"model":"ERT-SCM","id":)" + std::to_string(f.id) + R"(,"physical_tamper":)" + std::to_string(f.physical_tamper)
            + R"(,"ert_type":)" + std::to_string(f.ert_type) + R"(,"encoder_tamper":)" + std::to_string(f.encoder_tamper)
            + R"(,"consumption_data":)" + std::to_string(f.consumption) + R"(,"mic":"CRC"})";
}

TEST(ErtScm, Messages)
{
    // The id needs its top 2 bits, so a decoder that dropped them would report 0x123456 and fail.
    scm_fields gas{0x2123456, 1, 12, 2, 1234567};
    scm_fields top{0x3FFFFFF, 3, 15, 3, 0xFFFFFF};
    byte_vector m = scm_message(gas);
    ASSERT_EQ(m.size(), 12u);
    byte_vector flipped = m;
    // m[4] to m[6] hold the consumption, so this turns 0x12D687 (1234567) into 0x12D686 under an
    // unchanged check.
    flipped[6] ^= 0x01;
    // all-zero head with a passing check: m2 and m3 zero, the rest chosen freely
    byte_vector zero_head = {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    byte_vector zero_covered(zero_head.begin() + 2, zero_head.end());
    append_be16(zero_head, crc16_reference(zero_covered, 0x6F63, 0));

    // Replacing the four characters "{96}" changes the declared bit count and leaves the hex
    // digits alone, while the 97-bit row gets a real extra bit. In the two-row case row 0 has 8
    // bits, and the valid message in row 1 does not rescue the package.
    expect_decoder_cases(ert_scm, {
            {"gas meter, id above 24 bits", bytes_code(m), 1, {scm_json(gas)}},
            {"every field at its maximum", bytes_code(scm_message(top)), 1, {scm_json(top)}},
            {"95 bits", bytes_code(m).replace(0, 4, "{95}"), DECODE_ABORT_LENGTH, {}},
            {"97 bits", bit_row{}.add(m).add(0, 1).code(), DECODE_ABORT_LENGTH, {}},
            {"one bit of the consumption flipped", bytes_code(flipped), DECODE_FAIL_MIC, {}},
            {"first four bytes zero", bytes_code(zero_head), DECODE_FAIL_SANITY, {}},
            {"two rows: only row 0 counts", bytes_code({0xFF}) + "/" + bytes_code(m), DECODE_ABORT_LENGTH, {}},
    });
    // The last argument is the verbosity: this lvl 6 line is expected at 2, while the lvl 5 lines
    // of the SCM+ test are expected at 1.
    expect_decoder_cases(ert_scm, {
            {"all-zero head is logged", bytes_code(zero_head), DECODE_FAIL_SANITY, {},
                    {R"({"src":"ert_scm_decode","lvl":6,"msg":"DECODE_FAIL_SANITY data all 0x00"})"}},
    }, 2);
}

// ---- SCM+ ------------------------------------------------------------------

byte_vector scmplus_message(uint8_t endpoint_type, uint32_t endpoint_id, uint32_t consumption, uint16_t tamper)
{
    byte_vector m = {0x16, 0xA3, 0x1E, endpoint_type};
    // Appends both values high byte first: 0x87654321 becomes 87 65 43 21 in m[4] to m[7], and the
    // consumption fills m[8] to m[11].
    for (uint32_t v : {endpoint_id, consumption})
        for (int s = 24; s >= 0; s -= 8)
            m.push_back(static_cast<uint8_t>(v >> s));
    append_be16(m, tamper);
    // The tamper word is already in place, so the CRC covers the 12 bytes m[2] to m[13] and leaves
    // out the two before them. With the CRC the message has 128 bits.
    byte_vector covered(m.begin() + 2, m.end());
    return append_be16(m, crc16_reference(covered, 0x1021, 0x0971));
}

std::string hex4(unsigned v)
{
    // "0x" with four digits and the terminator takes 7 bytes, so any 16-bit value fits.
    char buf[8];
    snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

std::string scmplus_json(const byte_vector &m, const std::string &id, const std::string &consumption, const char *kind)
{
    // The id and the consumption arrive as text because the caller decides on their sign. Type,
    // tamper and CRC are read from m, so the expected CRC follows the message as built.
    char type[8];
    snprintf(type, sizeof type, "0x%02X", m[3]);
    return R"({"model":"SCMplus","id":)" + id + R"(,"ProtocolID":"0x1E","EndpointType":")" + type + R"(","EndpointID":)" + id
            + R"(,"Consumption":)" + consumption + R"(,"Tamper":")" + hex4((m[12] << 8) | m[13]) + R"(","PacketCRC":")"
            + hex4((m[14] << 8) | m[15]) + R"(","MeterType":")" + kind + R"(","mic":"CRC"})";
}

TEST(ErtScmPlus, Messages)
{
    // Type 0xAB has the low nibble B, hence "Water"; 0x87654321 less 2^32 is -2023406815.
    byte_vector m = scmplus_message(0xAB, 0x87654321, 0x00012345, 0x0102);
    // the endpoint id has bit 31 set: it prints as the 32-bit int it is
    const std::string json = scmplus_json(m, "-2023406815", "74565", "Water");
    byte_vector bad = m;
    // Flips the top bit of the second consumption byte, so 0x00012345 reads as 0x00812345 and the
    // CRC no longer fits.
    bad[9] ^= 0x80;

    // The row without a sync has 136 bits, more than a message needs, so its length is not what
    // rejects it. In the next case the message starts at bit 8 of a row declared as 135 bits,
    // which leaves 127 from the sync on.
    expect_decoder_cases(scmplus, {
            {"sync at bit 0", bytes_code(m), 1, {json}},
            {"sync at bit 5", bit_row{}.add(0x0A, 5).add(m).code(), 1, {json}},
            {"127 bits", bytes_code(m).replace(0, 5, "{127}"), DECODE_ABORT_LENGTH, {}},
            {"no sync", bit_row{}.add(0, 8).add(byte_vector(m.begin() + 3, m.end())).add(0, 24).code(), DECODE_ABORT_EARLY, {}},
            {"sync 127 bits before the end", bit_row{}.add(0x55, 8).add(m).code().replace(0, 5, "{135}"),
                    DECODE_ABORT_LENGTH, {}},
            {"bad CRC", bytes_code(bad), DECODE_FAIL_MIC, {}},
    });
    expect_decoder_cases(scmplus, {
            {"logs the sync and the aligned message", bit_row{}.add(0x0A, 5).add(m).code(), 1, {json},
                    {R"({"src":"scmplus_decode","lvl":5,"msg":"row len=133 sync_index=5"})",
                            R"({"src":"scmplus_decode","lvl":5,"msg":"aligned","codes":")" + bytes_code(m) + R"("})"}},
    }, 1);
}

// The meter kind from the low nibble of the type byte, the same for SCM+,
// IDM and NetIDM.
TEST(ErtScmPlus, MeterTypeOfEveryTypeNibble)
{
    const char *kinds[16] = {"Gas", "Gas", "Gas", "Water", "Electric", "Electric", "unknown", "Electric",
            "Electric", "Gas", "unknown", "Water", "Gas", "Water", "unknown", "unknown"};
    for (unsigned nibble = 0; nibble < 16; ++nibble) {
        SCOPED_TRACE(nibble);
        // The high nibble differs from the 0xAB used above, yet 0x5B must give "Water" as well,
        // since the low nibble alone selects the kind.
        uint8_t type = static_cast<uint8_t>(0x50 | nibble);
        byte_vector m = scmplus_message(type, 7, 8, 0);
        decoder_run run = decoder_run_code(scmplus, bytes_code(m).c_str());
        // Comparing the whole vector also catches a missing or an additional record.
        EXPECT_EQ(run.records, std::vector<std::string>{scmplus_json(m, "7", "8", kinds[nibble])});
    }
}

// ---- IDM and NetIDM --------------------------------------------------------

std::string int_list(const std::vector<unsigned> &values)
{
    std::string out = "[";
    // The comma goes before each value but the first: {511, 11} gives "[511,11]", and an empty
    // list gives "[]".
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

// The header both kinds share (m0 to m18), from fixed example values.
bit_row idm_header(uint8_t ert_type)
{
    // Returned as an unfinished bit row because the bodies go on with 9-bit or 14-bit fields.
    // Among these bytes 5C is the packet length 92, 9A BC DE F0 the serial number, 2A the interval
    // count 42 and 41 the programming state 65.
    bit_row row;
    row.add({0x16, 0xA3, 0x1C, 0x5C, 0x33, 0x04, ert_type, 0x9A, 0xBC, 0xDE, 0xF0, 0x2A, 0x41});
    row.add({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}); // tamper counters
    return row;
}

// Closes a message at m84: transmit time offset, meter id CRC, packet CRC.
byte_vector idm_close(bit_row row)
{
    byte_vector m = row.bytes();
    // A body of any other size would shift the closing fields. The check does not stop the test,
    // so a wrong size is reported along with the mismatches that follow from it.
    EXPECT_EQ(m.size(), 84u);
    m.insert(m.end(), {0x12, 0x34, 0xBE, 0xEF});
    // The CRC runs from the packet type m[2] to the meter id CRC in m[87]; its own two bytes bring
    // the message to 90.
    byte_vector covered(m.begin() + 2, m.end());
    return append_be16(m, crc16_reference(covered, 0x1021, 0xD895));
}

std::vector<unsigned> idm_intervals()
{
    // the first and last at 9 bits' maximum pin where the run starts and ends
    std::vector<unsigned> v = {511};
    // Gives 45 differing values from 11 to 495, all within 9 bits. With both ends there are 47
    // intervals, or 423 bits.
    for (unsigned i = 1; i < 46; ++i)
        v.push_back(i * 11);
    v.push_back(511);
    return v;
}

byte_vector idm_message(uint8_t ert_type)
{
    bit_row row = idm_header(ert_type);
    row.add({0xA1, 0xA2});                         // asynchronous counters
    row.add({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}); // power outage flags
    row.add(0x00BC614E, 32);                       // last consumption count
    for (unsigned v : idm_intervals())
        row.add(v, 9);
    // 31 bytes precede the intervals, so 248 + 423 bits make 671, and this bit completes the 84
    // bytes that idm_close() expects.
    row.add(0, 1); // m83's last bit is unused
    return idm_close(row);
}

std::string idm_trailer(const byte_vector &m, const char *kind)
{
    return R"(,"TransmitTimeOffset":4660,"MeterIdCRC":48879,"PacketCRC":)" + std::to_string((m[88] << 8) | m[89])
            + R"(,"MeterType":")" + kind + R"(","mic":"CRC"})";
}

std::string idm_head(int ert_type)
{
    // The serial 0x9ABCDEF0 has bit 31 set and prints as a signed 32-bit number. The type prints
    // in decimal, so 0x57 appears as 87.
    return R"("PacketTypeID":"0x1C","PacketLength":92,"ApplicationVersion":4,"ERTType":)" + std::to_string(ert_type)
            + R"(,"ERTSerialNumber":-1698898192,"ConsumptionIntervalCount":42,"ModuleProgrammingState":65,)"
            + R"("TamperCounters":"010203040506",)";
}

// The IDM record of idm_message().
std::string idm_json(const byte_vector &m, const char *kind)
{
    return std::string(R"({"model":"IDM",)") + idm_head(m[6])
            + R"("AsynchronousCounters":41378,"PowerOutageFlags":"102030405060","LastConsumptionCount":12345678,)"
            + R"("DifferentialConsumptionIntervals":)" + int_list(idm_intervals()) + idm_trailer(m, kind);
}

std::vector<unsigned> netidm_intervals()
{
    std::vector<unsigned> v = {16383};
    // Gives 25 values up to 15025, within 14 bits. With both ends there are 27 intervals, or 378
    // bits.
    for (unsigned i = 1; i < 26; ++i)
        v.push_back(i * 601);
    v.push_back(16383);
    return v;
}

byte_vector netidm_message()
{
    bit_row row = idm_header(0x57);
    row.add({0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}); // unknown field 1
    row.add(0x0ABCDE, 24);                                // last generation count
    row.add({0xD1, 0xD2, 0xD3});                          // unknown field 2
    row.add(0x00123456, 32);                              // last consumption count
    for (unsigned v : netidm_intervals())
        row.add(v, 14);
    // 36 bytes precede the intervals, so 288 + 378 + 6 bits again make 84 bytes.
    row.add(0, 6); // m83's last 6 bits are unused
    return idm_close(row);
}

// A leading run of alternating bits, then the message.
std::string idm_row(const byte_vector &m, unsigned lead = 8)
{
    return bit_row{}.add(0x5555, lead).add(m).code();
}

TEST(ErtIdm, IntervalDataMessage)
{
    byte_vector m = idm_message(0x57);
    ASSERT_EQ(m.size(), 90u);
    const std::string json = idm_json(m, "Electric");
    byte_vector bad = m;
    // Falls into the interval at index 17 and changes it from 187 to 171.
    bad[50] ^= 0x04;

    // With 9 lead bits the full row would have 729 bits; declared as 728, it leaves 719 from the
    // sync on, one too few. The row without a sync keeps the usual 728 bits, so the missing sync
    // is what rejects it.
    expect_decoder_cases(ert_idm, {
            {"electric meter", idm_row(m), 1, {json}},
            {"no lead-in", bytes_code(m), 1, {json}},
            {"ERT type 0x5A names no known meter", idm_row(idm_message(0x5A)), 1, {idm_json(idm_message(0x5A), "unknown")}},
            {"600 bits", bytes_code(m).replace(0, 5, "{600}"), DECODE_ABORT_LENGTH, {}},
            {"719 bits", bytes_code(m).replace(0, 5, "{719}"), DECODE_ABORT_LENGTH, {}},
            {"sync one bit too late", idm_row(m, 9).replace(0, 5, "{728}"), DECODE_ABORT_LENGTH, {}},
            {"no sync", bit_row{}.add(0, 16).add(byte_vector(m.begin() + 3, m.end())).add(0, 16).code(), DECODE_ABORT_EARLY, {}},
            {"one interval bit flipped", idm_row(bad), DECODE_FAIL_MIC, {}},
    });
}

TEST(ErtIdm, VerboseLogs)
{
    byte_vector m = idm_message(0x57);
    auto log = [](const std::string &rest) { return R"({"src":"ert_idm_decode",)" + rest + "}"; };
    // The intervals start at m[31]. The expected log keeps 106 hex digits of this copy and
    // declares 423 bits; the unused last bit is zero, so the digits agree.
    byte_vector intervals(m.begin() + 31, m.end());
    std::vector<std::string> logs = {
            log(R"("lvl":5,"msg":"rows=1, row0 len=728")"),
            log(R"("lvl":5,"msg":"sync_index=8")"),
            log(R"("lvl":5,"msg":"","codes":")" + bytes_code(m) + R"(")"),
            log(R"("lvl":6,"msg":"TamperCounters_str   010203040506","codes":"{48}010203040506")"),
            log(R"("lvl":6,"msg":"PowerOutageFlags_str 102030405060","codes":"{48}102030405060")"),
            log(R"("lvl":5,"msg":"LastConsumptionCount 12345678")"),
            log(R"("lvl":6,"msg":"DifferentialConsumptionIntervals","codes":")"
                    + bit_row{}.add(intervals).code().substr(0, 5 + 106).replace(0, 5, "{423}") + R"(")"),
            log(R"("lvl":6,"msg":"DifferentialConsumptionIntervals")"),
    };
    for (unsigned v : idm_intervals())
        logs.push_back(log(R"("lvl":6,"msg":")" + std::to_string(v) + R"(")"));
    decoder_run run = decoder_run_code(ert_idm, idm_row(m).c_str(), 2);
    EXPECT_EQ(run.result, 1);
    // Fixes the number and the order of the log lines, with the intervals last, one line for each.
    EXPECT_EQ(run.logs, logs);
}

TEST(ErtNetIdm, NetMeterMessage)
{
    byte_vector m = netidm_message();
    const std::string json = std::string(R"({"model":"NETIDM",)") + idm_head(0x57)
            + R"("Unknown_field_1":"C1C2C3C4C5C6C7","LastGenerationCount":703710,"Unknown_field_2":"D1D2D3",)"
            + R"("LastConsumptionCount":1193046,"DifferentialConsumptionIntervals":)" + int_list(netidm_intervals())
            + R"(,"TransmitTimeOffset":4660,"MeterIdCRC":48879,"PacketCRC":)" + std::to_string((m[88] << 8) | m[89])
            + R"(,"MeterType":"Electric","mic":"CRC"})";
    byte_vector bad = m;
    // Damages the stored CRC itself and leaves the fields intact.
    bad[88] ^= 0x01;
    expect_decoder_cases(ert_netidm, {
            {"net meter", idm_row(m), 1, {json}},
            {"bad CRC", idm_row(bad), DECODE_FAIL_MIC, {}},
            {"719 bits", bytes_code(m).replace(0, 5, "{719}"), DECODE_ABORT_LENGTH, {}},
    });

    auto log = [](const std::string &rest) { return R"({"src":"ert_netidm_decode","lvl":5,)" + rest + "}"; };
    std::vector<std::string> logs = {
            log(R"("msg":"rows=1, row0 len=728")"),
            log(R"("msg":"sync_index=8")"),
            log(R"("msg":"","codes":")" + bytes_code(m) + R"(")"),
            log(R"("msg":"Unknown_field_1 C1C2C3C4C5C6C7")"),
            log(R"("msg":"Unknown_field_1 D1D2D3")"),
            log(R"("msg":"LastConsumptionCount 1193046")"),
    };
    for (unsigned v : netidm_intervals())
        logs.push_back(log(R"("msg":")" + std::to_string(v) + R"(")"));
    decoder_run run = decoder_run_code(ert_netidm, idm_row(m).c_str(), 1);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.logs, logs);
}

// Both kinds share sync, packet type and CRC: each decoder reports every
// message that passes the check, in its own reading.
TEST(ErtNetIdm, BothDecodersReportEveryMessage)
{
    for (const byte_vector &m : {idm_message(0x57), netidm_message()}) {
        for (const r_decoder *d : {&ert_idm, &ert_netidm}) {
            SCOPED_TRACE(d->name);
            decoder_run run = decoder_run_code(*d, idm_row(m).c_str());
            EXPECT_EQ(run.result, 1);
            // Stops the test before records[0] is read from an empty vector.
            ASSERT_EQ(run.records.size(), 1u);
            std::string model = d == &ert_idm ? R"({"model":"IDM",)" : R"({"model":"NETIDM",)";
            // rfind() with position 0 can match at the start alone, so this is a prefix test. The
            // middle of the record is not compared, since each decoder reads the other kind's body
            // by its own layout.
            EXPECT_EQ(run.records[0].rfind(model + idm_head(0x57), 0), 0u) << run.records[0];
            EXPECT_NE(run.records[0].find(R"("MeterIdCRC":48879,"PacketCRC":)" + std::to_string((m[88] << 8) | m[89])),
                    std::string::npos);
        }
    }
}

} // namespace
